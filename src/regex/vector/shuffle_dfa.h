// DFAs of at most 16 lanes laid out for one byte shuffle per input byte:
// the state is a lane number, and row b (16 bytes) holds every lane's
// successor on byte b. The exact shuffle DFA comes from a pattern's full
// DFA; the filter's tables come from merging a larger DFA's states into at
// most 16 groups (shuffle_filter.h). Both records are read-only once built
// and shared by every matching thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "regex/dfa/full_dfa.h"

namespace sorvik {

inline constexpr unsigned kShuffleLanes = 16;
inline constexpr std::size_t kShuffleRowsBytes = 256 * kShuffleLanes;

// One shuffle automaton: lanes threshold..lane_count-1 accept, the others
// do not; row b maps lane s to its successor on byte b, and lanes from
// lane_count on to 0. An unbuildable table has present == 0.
struct ShuffleTable {
  std::uint8_t lane_count = 0;
  std::uint8_t threshold = 0;
  std::uint8_t start_lane = 0;
  alignas(16) std::array<std::uint8_t, kShuffleRowsBytes> rows{};
  std::uint8_t present = 0;

  const std::uint8_t* row(std::uint8_t byte) const { return rows.data() + std::size_t{byte} * kShuffleLanes; }
};

// The exact engine. Live lanes are the full DFA's non-accepting states in
// state order; every accepting state shares `sink_lane`, which like the
// unused lanes above it maps to itself in every row, so once a match has
// been seen it stays seen. Row 10 ('\n') sends every live lane to the
// start lane. With `line_aware` a second set of 256 rows follows, used
// for a byte that ends its line (followed by '\n' or the buffer's end).
struct ShuffleDfa {
  std::vector<std::uint8_t> table;  // 256 or 512 rows of 16 bytes
  std::uint8_t row_width = kShuffleLanes;
  std::uint8_t line_aware = 0;          // the builder's end rows
  std::uint8_t start_lane = 0;
  std::uint8_t sink_lane = 0;           // the number of live lanes
  std::uint8_t empty_line_matches = 0;  // the DFA's flag; the table cannot see empty lines
  // Every live state's '\n' successor is the start state (set only without
  // end rows; clear for line-anchored patterns).
  std::uint8_t newline_resets = 0;
  // The table answers a window holding '\n' bytes as the full DFA does
  // with the window taken as one line.
  std::uint8_t window_exact = 0;

  const std::uint8_t* row(unsigned r) const { return table.data() + std::size_t{r} * kShuffleLanes; }
};

// The input of buildShuffleDfa: a DFA of at most 96 states with plain
// (not premultiplied) u16 successors, start state 0.
struct CompactDfa {
  std::vector<std::uint16_t> transitions;  // state_count × class_count, row-major
  std::vector<std::uint8_t> accepting;     // per state
  std::uint16_t state_count = 0;
  std::uint16_t class_count = 0;
  std::uint16_t start_state = 0;
  std::uint8_t newline_resets = 0;  // every state's '\n' successor is the start
  std::array<std::uint8_t, 256> class_map{};

  std::uint16_t next(std::uint16_t s, unsigned c) const { return transitions[std::size_t{s} * class_count + c]; }
};

// The quotient of `dfa` by a partition into `group_count` groups (group
// of every state). Absent (present == 0) when no group or every group
// accepts, the start group accepts, a group's states disagree on a
// successor group, or a group has no state. Allocates nothing.
ShuffleTable buildShuffleDfa(const CompactDfa& dfa, std::span<const std::uint8_t> group_of, unsigned group_count);

// The byte models the hit rate is estimated under: uniform, and source text.
enum class ByteDistribution : std::uint8_t { Uniform = 0, SourceText = 1 };
const std::array<double, 256>& byteDistribution(ByteDistribution which);

// The mean share of steps 1..512 from the start lane that end in an
// accepting lane, bytes drawn independently from the distribution.
double estimateShuffleDfaHitRate(const ShuffleTable& table, ByteDistribution which);

// The shuffle DFA of a full DFA: none when the DFA is word-aware, its
// start state accepts, or it has more than 15 non-accepting states with
// rows. Throws std::bad_alloc only.
std::optional<ShuffleDfa> buildShuffleDfaFromFull(const FullDfa& dfa);

}  // namespace sorvik
