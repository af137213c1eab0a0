/*
 * Chooses the needle offset pair that the finders test before comparing a candidate in full, by
 * ranking bytes under a fixed source-text model, and wraps it as a LiteralPlan. chooseRarePair
 * keeps the kKeptOffsets lowest-ranked offsets in an array sorted by insertion, then scores every
 * pair of them by the two ranks plus an adjustment looked up by distance and both bytes' classes.
 * makeLiteralPlan adds the VOKA_NO_PLAN switch, held in a RememberedFlag that
 * forgetPlanSettingForTesting clears.
 */
#include "match/literals/literal_plan.h"

#include <algorithm>
#include <array>

#include "config/env_readers.h"
#include "match/literals/byte_model.h"

namespace sorvik {
namespace {

// Only the rarest few offsets are paired; six keep the pairing at fifteen
// costs while almost always holding the best pair.
constexpr std::size_t kKeptOffsets = 6;

}  // namespace

RarePair chooseRarePair(std::span<const std::uint8_t> needle) {
  if (needle.size() < 2) return RarePair{0, 0, kNoPairCost};
  std::array<std::uint64_t, kKeptOffsets> kept{};
  std::size_t count = 0;
  auto rank = [&](std::uint64_t offset) { return byteRank[needle[offset]]; };
  for (std::uint64_t offset = 0; offset < needle.size(); ++offset) {
    if (count == kKeptOffsets) {
      // Once the list is full, an offset enters only if its rank is strictly below the worst kept
      // one; the worst is then dropped to make room.
      if (rank(offset) >= rank(kept[kKeptOffsets - 1])) continue;
      --count;
    }
    // After every kept entry of equal or lower rank, so ties keep needle order.
    std::size_t at = count;
    while (at > 0 && rank(kept[at - 1]) > rank(offset)) --at;
    // Shifts the entries from at onward one slot right to open kept[at].
    std::copy_backward(kept.begin() + at, kept.begin() + count, kept.begin() + count + 1);
    kept[at] = offset;
    ++count;
  }
  std::int32_t best_cost = kNoPairCost;
  std::uint64_t best_distance = 0, best_lo = 0, best_hi = 0;
  for (std::size_t a = 0; a < count; ++a) {
    for (std::size_t b = a + 1; b < count; ++b) {
      std::uint64_t lo = std::min(kept[a], kept[b]), hi = std::max(kept[a], kept[b]);
      std::uint64_t distance = hi - lo;
      std::int32_t cost = std::int32_t{rank(kept[a])} + std::int32_t{rank(kept[b])} +
                          pairAdjustment[std::min<std::uint64_t>(distance, 4) - 1][byteClass[needle[lo]]]
                                        [byteClass[needle[hi]]];
      // On equal cost the wider pair wins.
      if (cost < best_cost || (cost == best_cost && distance > best_distance)) {
        best_cost = cost;
        best_distance = distance;
        best_lo = lo;
        best_hi = hi;
      }
    }
  }
  // first holds the rarer byte by frequency, whichever offset is lower; on equal frequency the
  // lower offset comes first.
  if (byteFrequency[needle[best_hi]] < byteFrequency[needle[best_lo]]) return RarePair{best_hi, best_lo, best_cost};
  return RarePair{best_lo, best_hi, best_cost};
}

LiteralPlan planOfPair(std::span<const std::uint8_t> needle, const RarePair& pair) {
  return LiteralPlan{pair.first, pair.second, isRareByte(needle[pair.first])};
}

namespace {
RememberedFlag no_plan("VOKA_NO_PLAN");
}  // namespace

std::optional<LiteralPlan> makeLiteralPlan(std::span<const std::uint8_t> needle) {
  // The size test comes first, so needles shorter than two bytes never read the flag.
  if (needle.size() < 2 || no_plan.on()) return std::nullopt;
  return planOfPair(needle, chooseRarePair(needle));
}

void forgetPlanSettingForTesting() { no_plan.forget(); }

}  // namespace sorvik
