/*
 * Measures, on samples of a large haystack, how often each pair of up to 16 needle offsets would
 * both match, and replaces a plan's pair only when another pair matches clearly less often.
 * calibrationOffsets spreads the offsets over the needle and makes sure the plan's own two are
 * among them. calibratePlan counts joint hits in 256-byte windows using the kernels'
 * equal_mask_256, and measuredPairWins decides whether the difference is large enough. The
 * VOKA_NO_CALIBRATE switch, held in a RememberedFlag, turns calibration off;
 * forgetCalibrationSettingForTesting makes the next call read it again.
 */
#include "match/literals/plan_calibration.h"

#include <algorithm>
#include <atomic>
#include <bit>

#include "config/env_readers.h"
#include "match/literals/finder_kernels.h"

namespace sorvik {
namespace {

constexpr std::uint64_t kMaxOffsets = 16;
constexpr std::uint64_t kWindow = 256;
constexpr std::uint64_t kSamples = 256;

RememberedFlag no_calibration("VOKA_NO_CALIBRATE");

bool calibrationOn() { return !no_calibration.on(); }

// Puts `offset` into the list in place of the nearest entry that is neither
// `keep_a` nor `keep_b` (the earliest on a tie); false when none qualifies.
bool placeOffset(std::vector<std::uint64_t>& offsets, std::uint64_t offset, std::uint64_t keep_a,
                 std::uint64_t keep_b) {
  // Already listed, so nothing needs replacing.
  if (std::find(offsets.begin(), offsets.end(), offset) != offsets.end()) return true;
  auto nearest = offsets.end();
  std::uint64_t nearest_gap = 0;
  for (auto it = offsets.begin(); it != offsets.end(); ++it) {
    // The plan's own offsets are never overwritten.
    if (*it == keep_a || *it == keep_b) continue;
    std::uint64_t gap = *it > offset ? *it - offset : offset - *it;
    // Strictly less, so on equal gaps the earliest entry is replaced.
    if (nearest == offsets.end() || gap < nearest_gap) {
      nearest = it;
      nearest_gap = gap;
    }
  }
  // No entry qualifies, for instance when the list holds only keep_a and keep_b.
  if (nearest == offsets.end()) return false;
  *nearest = offset;
  return true;
}

// Floor square root, built two bits at a time from 2^62 down; for example 1600 gives 40.
std::uint64_t integerSqrt(std::uint64_t x) {
  std::uint64_t r = 0;
  for (std::uint64_t bit = std::uint64_t{1} << 62; bit != 0; bit >>= 2) {
    if (x >= r + bit) {
      x -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
  }
  return r;
}

}  // namespace

std::optional<std::vector<std::uint64_t>> calibrationOffsets(std::uint64_t needle_length, std::uint64_t lo,
                                                             std::uint64_t hi) {
  std::uint64_t m = std::min(needle_length, kMaxOffsets);
  std::vector<std::uint64_t> offsets(m);
  for (std::uint64_t k = 0; k < m; ++k)
    offsets[k] = needle_length <= kMaxOffsets ? k : k * (needle_length - 1) / (kMaxOffsets - 1);
  // lo is placed first and both placements spare lo and hi, so placing hi cannot evict lo.
  if (!placeOffset(offsets, lo, lo, hi) || !placeOffset(offsets, hi, lo, hi)) return std::nullopt;
  std::sort(offsets.begin(), offsets.end());
  return offsets;
}

bool measuredPairWins(std::uint32_t best, std::uint32_t current) {
  // floor(4 * sqrt(x)) is the integer root of 16 x.
  std::uint64_t margin = std::max<std::uint64_t>(current / 8, integerSqrt(16 * std::uint64_t{current}));
  return best + margin < current;
}

void forgetCalibrationSettingForTesting() { no_calibration.forget(); }

LiteralPlan calibratePlan(std::span<const std::uint8_t> haystack, std::span<const std::uint8_t> needle,
                          const LiteralPlan& plan) {
  if (!calibrationOn()) return plan;
  const std::uint64_t n = needle.size(), length = haystack.size();
  // Needs three or more needle bytes and a haystack of at least 16 * min(n, 16) * 65536 bytes, for
  // example 16 MiB for a needle of 16 bytes or more.
  if (n < 3 || length / 16 < std::min(n, kMaxOffsets) * 65536) return plan;
  // A plan made for another needle cannot be measured against this one.
  if (plan.first >= n || plan.second >= n || plan.first == plan.second) return plan;
  const std::uint64_t lo = std::min(plan.first, plan.second), hi = std::max(plan.first, plan.second);
  auto listed = calibrationOffsets(n, lo, hi);
  // The haystack must hold a whole window past the needle.
  if (!listed || length < n + kWindow) return plan;
  const std::vector<std::uint64_t>& offsets = *listed;
  const std::size_t m = offsets.size();
  const std::size_t current_a = std::find(offsets.begin(), offsets.end(), lo) - offsets.begin();
  const std::size_t current_b = std::find(offsets.begin(), offsets.end(), hi) - offsets.begin();

  const FinderKernels& kernels = activeFinderKernels();
  // A window starting at w reads up to w + (n - 1) + 255, so span is the last start that stays
  // inside the haystack.
  const std::uint64_t span = length - n - (kWindow - 1);
  const std::uint64_t step = span / (kSamples - 1);
  // If span is under 255, step is 0 and a single sample is taken.
  const std::uint64_t samples = span < kSamples - 1 ? 1 : kSamples;
  std::uint32_t counts[kMaxOffsets][kMaxOffsets] = {};
  std::uint64_t masks[kMaxOffsets][4];
  for (std::uint64_t s = 0; s < samples; ++s) {
    // Window starts are rounded down to a multiple of 64.
    const std::uint64_t w = std::min(s * step, span) & ~std::uint64_t{63};
    for (std::size_t a = 0; a < m; ++a)
      kernels.equal_mask_256(haystack.data() + w + offsets[a], needle[offsets[a]], masks[a]);
    for (std::size_t a = 0; a < m; ++a)
      for (std::size_t b = a + 1; b < m; ++b)
        for (int i = 0; i < 4; ++i) counts[a][b] += static_cast<std::uint32_t>(std::popcount(masks[a][i] & masks[b][i]));
  }

  // Ties go to the wider pair, as in chooseRarePair.
  std::size_t best_a = 0, best_b = 1;
  for (std::size_t a = 0; a < m; ++a) {
    for (std::size_t b = a + 1; b < m; ++b) {
      std::uint64_t distance = offsets[b] - offsets[a], best_distance = offsets[best_b] - offsets[best_a];
      if (counts[a][b] < counts[best_a][best_b] || (counts[a][b] == counts[best_a][best_b] && distance > best_distance)) {
        best_a = a;
        best_b = b;
      }
    }
  }
  // The plan is kept unless the measured best beats its own pair by the margin.
  if (!measuredPairWins(counts[best_a][best_b], counts[current_a][current_b])) return plan;
  // The new offsets come in position order, not rarer byte first.
  return LiteralPlan{offsets[best_a], offsets[best_b], false};
}

}  // namespace sorvik
