// The literal tier of a pattern set: the literals of N patterns in one
// structure that a single pass over a buffer runs, marking every pattern
// one of whose literals occurs there. Few long literals make a dragnet
// (three-byte nibble filter over up to 32 buckets of sorted literals), many
// a trawl (an automaton over byte classes); literals under two bytes are
// searched one by one after either. Read-only once built; the scans are
// match/muster/muster_scan.h.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory_resource>
#include <span>
#include <vector>

#include "regex/literals/literal_set_masks.h"

namespace sorvik {

inline constexpr std::uint32_t kNoTierEntry = 0xFFFFFFFF;
inline constexpr std::size_t kDragnetGroups = 4;
inline constexpr std::size_t kDragnetLimit = 17;        // long literals a dragnet takes by default
// Entries of a trawl's table, (1 + long literal bytes) * byte classes: 64 MiB.
inline constexpr std::uint64_t kTrawlTableLimit = std::uint64_t{1} << 24;

template <class T>
using TierArray = std::pmr::vector<T>;

// The dragnet's order: the first min(3, length) bytes compared unsigned, a
// shorter key first among those it begins. A total order, so the scan can
// look up a window's literals in a bucket by binary search.
inline bool dragnetKeyBefore(Literal a, Literal b) {
  const std::size_t n = std::min<std::size_t>({a.size(), b.size(), 3});
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i];
  return std::min<std::size_t>(a.size(), 3) < std::min<std::size_t>(b.size(), 3);
}

struct MusterTier {
  MusterTier() : MusterTier(std::pmr::new_delete_resource()) {}
  explicit MusterTier(std::pmr::memory_resource* memory);

  // Dragnet: masks[(group * 3 + position) * 2 + table][v], table 0 the low
  // nibble, 1 the high nibble of the byte at that position; bit j of an
  // entry of group g stands for bucket 8g + j.
  alignas(16) std::array<std::array<std::uint8_t, 16>, kDragnetGroups * 6> masks{};
  std::uint64_t group_count = 0;
  TierArray<std::uint32_t> sorted_long;  // literal indexes in dragnetKeyBefore order
  std::array<std::uint32_t, 33> bucket_bounds{};  // bucket k: [bounds[k], bounds[k+1])
  bool is_dragnet = false;

  TierArray<Literal> literals;      // borrowed bytes; index = literal index
  TierArray<std::uint32_t> owners;  // pattern of each literal

  // Trawl: a complete transition table over byte classes, state 0 the start.
  TierArray<std::uint32_t> transitions;  // state * class_count + class
  TierArray<std::uint32_t> out_head;     // per state: last literal ending here
  TierArray<std::uint32_t> out_next;     // per literal: next of the same state
  TierArray<std::uint32_t> out_link;     // per state: nearest reporting fail state
  TierArray<std::uint8_t> terminal;      // per state: reports something
  std::uint64_t longest = 0;
  std::uint32_t class_count = 0;
  std::uint32_t state_count = 0;
  // Classes run up to 256 when the long literals use every byte value.
  std::array<std::uint16_t, 256> class_map{};
  bool is_trawl = false;

  TierArray<std::uint32_t> short_literals;  // literals of 0 or 1 byte
  TierArray<std::uint64_t> always_tested;   // patterns every buffer must test
  TierArray<std::uint64_t> conclusive;      // patterns whose literal hit is a match
  std::uint64_t pattern_count = 0;
  std::uint64_t literal_patterns = 0;  // pattern_count minus always_tested's bits
  bool present = false;
};

// What pattern selection hands the builder: every selected literal with its
// owner pattern, and the two bitsets of ceil(pattern_count / 64) words.
struct TierLiterals {
  std::span<const Literal> literals;
  std::span<const std::uint32_t> owners;
  std::span<const std::uint64_t> always_tested;
  std::span<const std::uint64_t> conclusive;
  std::uint64_t pattern_count = 0;
};

enum class TierForm : std::uint8_t { Chosen, Dragnet, Trawl };

// VOKA_MUSTER_TIER, exactly "dragnet" or "trawl"; any other value chooses.
TierForm requestedTierForm();

// Never fails: when no literal was selected, or an allocation of `memory`
// fails, the tier is absent (present false) and every pattern is tested by
// itself. The literal bytes are borrowed; the tier's arrays come from
// `memory`, which must outlive it.
MusterTier buildMusterTier(const TierLiterals& input, TierForm form = requestedTierForm(),
                           std::pmr::memory_resource* memory = std::pmr::new_delete_resource());

}  // namespace sorvik
