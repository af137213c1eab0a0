/*
 * Builds the literal tier of a pattern set. buildMusterTier validates the input and copies the
 * literal spans and both bitsets into arrays from the given memory resource. It then splits the
 * literals into short ones (under two bytes) and long ones, and builds one filter over the long
 * ones. That filter is a dragnet for few literals and a trawl automaton for many, or whichever
 * form is requested. A trawl whose table would pass kTrawlTableLimit always falls back to a
 * dragnet. Invalid input or a failed allocation yields an absent tier rather than an error.
 */
#include "regex/literals/muster_tier.h"

#include <algorithm>
#include <bit>
#include <new>
#include <string_view>

#include "platform/environment.h"

namespace sorvik {
namespace {

void buildDragnet(MusterTier& tier, const TierArray<std::uint32_t>& long_literals) {
  const std::uint64_t count = long_literals.size();
  tier.sorted_long = long_literals;
  std::stable_sort(tier.sorted_long.begin(), tier.sorted_long.end(), [&](std::uint32_t a, std::uint32_t b) {
    return dragnetKeyBefore(tier.literals[a], tier.literals[b]);
  });
  // group_count is ceil(count / 8) capped at 4. For example, 17 literals give min(3, 16 / 8) + 1 =
  // 3 groups and 24 buckets, while 100 literals give 4 groups and 32 buckets.
  tier.group_count = std::min<std::uint64_t>(3, (count - 1) / 8) + 1;
  const std::uint64_t buckets = 8 * tier.group_count;
  // Bounds split the sorted list as evenly as integer division allows. With 17 literals in 24
  // buckets, bucket k starts at k * 17 / 24, so each bucket holds zero or one literal.
  for (std::uint64_t k = 0; k < buckets; ++k) tier.bucket_bounds[k] = static_cast<std::uint32_t>(k * count / buckets);
  tier.bucket_bounds[buckets] = static_cast<std::uint32_t>(count);
  for (std::uint64_t k = 0; k < buckets; ++k) {
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << (k % 8));
    const std::size_t group = k / 8;
    for (std::uint32_t i = tier.bucket_bounds[k]; i < tier.bucket_bounds[k + 1]; ++i) {
      const Literal& literal = tier.literals[tier.sorted_long[i]];
      for (std::size_t position = 0; position < 3; ++position) {
        auto& low = tier.masks[(group * 3 + position) * 2];
        auto& high = tier.masks[(group * 3 + position) * 2 + 1];
        // A literal shorter than three bytes sets its bit in every nibble entry at each missing
        // position, so any byte there passes the filter.
        if (position < literal.size()) {
          low[literal[position] & 15] |= bit;
          high[literal[position] >> 4] |= bit;
        } else {
          for (std::size_t v = 0; v < 16; ++v) {
            low[v] |= bit;
            high[v] |= bit;
          }
        }
      }
    }
  }
  tier.is_dragnet = true;
}

// Aho-Corasick over byte classes, completed breadth first into a full
// table so the scan does one lookup per byte and never follows a fail link.
void buildTrawl(MusterTier& tier, const TierArray<std::uint32_t>& long_literals, std::uint64_t long_bytes) {
  // Class 0 covers every byte that no long literal uses. Each used byte gets its own class, in
  // order of first appearance.
  std::uint32_t classes = 1;
  for (std::uint32_t index : long_literals)
    for (std::uint8_t byte : tier.literals[index])
      if (tier.class_map[byte] == 0) tier.class_map[byte] = static_cast<std::uint16_t>(classes++);
  tier.class_count = classes;
  // Each literal byte adds at most one state, plus the start state, so this bound sizes every
  // per-state array before insertion.
  const std::uint64_t states = 1 + long_bytes;
  std::pmr::memory_resource* memory = tier.transitions.get_allocator().resource();
  tier.transitions.assign(states * classes, kNoTierEntry);
  tier.out_head.assign(states, kNoTierEntry);
  tier.out_link.assign(states, kNoTierEntry);
  tier.out_next.assign(tier.literals.size(), kNoTierEntry);
  tier.terminal.assign(states, 0);
  std::uint32_t next_state = 1;
  for (std::uint32_t index : long_literals) {
    const Literal& literal = tier.literals[index];
    std::uint32_t state = 0;
    for (std::uint8_t byte : literal) {
      std::uint32_t& edge = tier.transitions[std::uint64_t{state} * classes + tier.class_map[byte]];
      if (edge == kNoTierEntry) edge = next_state++;
      state = edge;
    }
    // The literals ending at a state form a list through out_next, newest first. terminal marks
    // the state as one that reports.
    tier.out_next[index] = tier.out_head[state];
    tier.out_head[state] = index;
    tier.terminal[state] = 1;
    if (literal.size() > tier.longest) tier.longest = literal.size();
  }
  TierArray<std::uint32_t> failure(next_state, 0, memory);
  TierArray<std::uint32_t> queue(memory);
  queue.reserve(next_state);
  // Missing root edges loop back to the root, and every depth-one state fails to the root.
  for (std::uint32_t c = 0; c < classes; ++c) {
    std::uint32_t& edge = tier.transitions[c];
    if (edge == kNoTierEntry) {
      edge = 0;
    } else {
      failure[edge] = 0;
      queue.push_back(edge);
    }
  }
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::uint32_t u = queue[head];
    const std::uint32_t f = failure[u];
    // f was dequeued before u, so its out_link is final. out_link becomes the nearest state on the
    // fail chain that reports, and a state with any such state on its chain is made terminal as
    // well.
    tier.out_link[u] = tier.terminal[f] ? f : tier.out_link[f];
    if (tier.out_link[u] != kNoTierEntry) tier.terminal[u] = 1;
    for (std::uint32_t c = 0; c < classes; ++c) {
      std::uint32_t& edge = tier.transitions[std::uint64_t{u} * classes + c];
      // f is shallower and its row is already complete, so a missing edge copies f's target and an
      // existing child fails to that target.
      const std::uint32_t fallback = tier.transitions[std::uint64_t{f} * classes + c];
      if (edge == kNoTierEntry) {
        edge = fallback;
      } else {
        failure[edge] = fallback;
        queue.push_back(edge);
      }
    }
  }
  tier.state_count = next_state;
  // Only the states in use are kept; the bound counted every byte.
  tier.transitions.resize(std::uint64_t{next_state} * classes);
  tier.out_head.resize(next_state);
  tier.out_link.resize(next_state);
  tier.terminal.resize(next_state);
  tier.is_trawl = true;
}

bool validInput(const TierLiterals& input) {
  // The bitsets need one word per 64 patterns, so 65 patterns need 2 words. A literal count of
  // kNoTierEntry or more is rejected because that value is the tier's empty-index sentinel.
  const std::uint64_t words = (input.pattern_count + 63) / 64;
  if (input.owners.size() != input.literals.size() || input.always_tested.size() != words ||
      input.conclusive.size() != words || input.literals.size() >= kNoTierEntry)
    return false;
  // No bit past the last pattern: the undecided count would wrap.
  if (words != 0 && input.pattern_count % 64 != 0) {
    // past masks the bits above the last pattern. With 65 patterns, word 1 may set only bit 0.
    const std::uint64_t past = ~std::uint64_t{0} << (input.pattern_count % 64);
    if ((input.always_tested[words - 1] & past) != 0 || (input.conclusive[words - 1] & past) != 0) return false;
  }
  return std::all_of(input.owners.begin(), input.owners.end(),
                     [&](std::uint32_t owner) { return owner < input.pattern_count; });
}

}  // namespace

MusterTier::MusterTier(std::pmr::memory_resource* memory)
    : sorted_long(memory),
      literals(memory),
      owners(memory),
      transitions(memory),
      out_head(memory),
      out_next(memory),
      out_link(memory),
      terminal(memory),
      short_literals(memory),
      always_tested(memory),
      conclusive(memory) {}

TierForm requestedTierForm() {
  std::optional<std::string_view> value = getEnv("VOKA_MUSTER_TIER");
  if (value == "dragnet") return TierForm::Dragnet;
  if (value == "trawl") return TierForm::Trawl;
  return TierForm::Chosen;
}

MusterTier buildMusterTier(const TierLiterals& input, TierForm form, std::pmr::memory_resource* memory) {
  // Empty or inconsistent input gives an absent tier, exactly as a failed allocation does.
  if (input.literals.empty() || !validInput(input)) return MusterTier(memory);
  try {
    MusterTier tier(memory);
    tier.literals.assign(input.literals.begin(), input.literals.end());
    tier.owners.assign(input.owners.begin(), input.owners.end());
    tier.always_tested.assign(input.always_tested.begin(), input.always_tested.end());
    tier.conclusive.assign(input.conclusive.begin(), input.conclusive.end());
    tier.pattern_count = input.pattern_count;
    TierArray<std::uint32_t> long_literals(memory);
    std::uint64_t long_bytes = 0;
    std::array<bool, 256> used{};
    for (std::uint32_t i = 0; i < tier.literals.size(); ++i) {
      // Literals under two bytes go to short_literals and enter neither filter.
      if (tier.literals[i].size() < 2) {
        tier.short_literals.push_back(i);
      } else {
        long_literals.push_back(i);
        long_bytes += tier.literals[i].size();
        for (std::uint8_t byte : tier.literals[i]) used[byte] = true;
      }
    }
    // Byte classes of the trawl: one per byte value used, one for the rest.
    const std::uint64_t classes = 1 + static_cast<std::uint64_t>(std::count(used.begin(), used.end(), true));
    if (!long_literals.empty()) {
      // When the form is Chosen, a trawl is picked only past kDragnetLimit long literals, that is,
      // from 18 literals on.
      bool trawl = form == TierForm::Trawl || (form == TierForm::Chosen && long_literals.size() > kDragnetLimit);
      // Many literals scan best as a trawl, as long as its table stays small.
      if ((1 + long_bytes) * classes > kTrawlTableLimit) trawl = false;
      // The table limit overrides even a requested trawl. For example, 100000 long bytes over 200
      // classes need 100001 * 200 ≈ 2.0e7 entries, which is past 2^24, so a dragnet is built
      // instead.
      if (trawl)
        buildTrawl(tier, long_literals, long_bytes);
      else
        buildDragnet(tier, long_literals);
    }
    std::uint64_t tested = 0;
    for (std::uint64_t word : tier.always_tested) tested += std::popcount(word);
    // validInput rejected set bits beyond pattern_count, so the popcount cannot exceed
    // pattern_count and this subtraction cannot wrap.
    tier.literal_patterns = tier.pattern_count - tested;
    tier.present = true;
    return tier;
  } catch (const std::bad_alloc&) {
    // A failed allocation anywhere discards the partial tier and returns an absent one.
    return MusterTier(memory);
  }
}

}  // namespace sorvik
