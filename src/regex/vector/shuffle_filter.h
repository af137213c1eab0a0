// The reject-only prefilter: a DFA of up to 96 states merged into one or
// two quotient automata of at most 16 groups each, run as shuffle tables
// in front of the pattern's chosen engine. A quotient only ever accepts
// more than the DFA, so a window its tables reject cannot match. The
// filter is kept only when the cost model says running it first pays.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "regex/dfa/full_dfa.h"
#include "regex/vector/shuffle_dfa.h"

namespace sorvik {

inline constexpr unsigned kMaxCompactStates = 96;
inline constexpr std::uint64_t kMergeStepCap = 1500000;
inline constexpr unsigned kMaxKeptPartitions = 64;

struct ShuffleFilter {
  // The cost model's figures, kept for reports; the scans read none.
  double hit_rate = 1.0;     // the chosen tables' estimated share of accepting steps
  double block64 = 1.0;      // chance a 64-byte block passes: 1 − (1 − p)^64
  double block4096 = 1.0;    // the same for 4,096 bytes
  double filter_cost = 0.0;  // per byte, units of 1/10,000
  double block_cost = 0.0;
  std::uint32_t engine_cost = 0;  // of the engine the filter stands in front of

  std::uint8_t table_count = 1;  // 1 or 2; with 2 a position passes only when both accept
  std::array<ShuffleTable, 2> tables{};
  // With one table, the same table with its accepting lanes absorbing:
  // "some position accepts" becomes "the last one does", so the vector
  // scans compose 32-byte blocks into one shuffle. Absent with two tables.
  ShuffleTable absorbing{};
  // Worth running on windows (a 64-byte block is likely rejected) and on
  // whole documents cut at line ends (4,096-byte blocks); the window
  // dispatch reads the first, the document driver the second.
  std::uint8_t enabled = 0;
  std::uint8_t document_enabled = 0;
};

// The DFA's reachable part in breadth-first order from its start, for the
// merge search. None when the DFA is word-aware, stops at dead states,
// lets empty lines match, has a start accelerator, starts accepting, has
// an unfinished row, or needs more than 96 states. A state that some
// transition enters while its line-end twin accepts counts as accepting,
// so a match completed by a line's last byte is never filtered out.
std::optional<CompactDfa> compactDfaOf(const FullDfa& dfa);

struct MergeSearchResult {
  std::vector<ShuffleTable> tables;  // 0, 1 or 2, the best first
  std::uint64_t work = 0;            // merge steps spent
  unsigned kept = 0;                 // distinct buildable partitions seen
  bool capped = false;               // the step cap ended the search
};

// Tries merging every pair of states (with the merges that follow from
// it), keeps up to 64 distinct buildable partitions and picks the lowest
// score (accepting share of groups, finer preferred), then a second that
// splits some group of the first. Deterministic.
MergeSearchResult searchMergedPartitions(const CompactDfa& dfa, std::uint64_t step_cap = kMergeStepCap);

// The decision with the chosen engine's cost: a filter record when it pays
// on windows or documents, else none. `newline_resets` allows the document
// mode, whose segments restart at line starts.
std::optional<ShuffleFilter> decideShuffleFilter(const std::vector<ShuffleTable>& tables, bool newline_resets,
                                                 std::uint32_t engine_cost);

// `table` with every accepting lane mapping to itself in every row.
ShuffleTable absorbingTable(const ShuffleTable& table);

// The whole road from a full DFA. Throws std::bad_alloc only.
std::optional<ShuffleFilter> buildShuffleFilter(const FullDfa& dfa, std::uint32_t engine_cost);

}  // namespace sorvik
