// Two analyses that recognise a pattern which is, at heart, a run of
// characters of one class (identifier characters, hex digits): does every
// match hold a run of at least N class characters, touching the match's
// start or end? Is the node exactly one class repeated between two counts?
// Both give up (invalid) on whatever they cannot describe, and never fail.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "regex/syntax/byte_set.h"
#include "regex/syntax/code_point_range.h"
#include "regex/syntax/regex_node.h"

namespace sorvik {

inline constexpr std::uint32_t kUnboundedCount = 0xFFFFFFFF;

// A byte set is byte-exact, all 256 bits meaningful, without ranges. A
// code-point class keeps only its members below U+0080 in the set and
// refers to its own range list (an empty span means no list).
struct ClassDescription {
  ByteSet class_set{};
  std::span<const CodePointRange> code_point_ranges;
  std::uint8_t byte_exact = 1;
};

struct ClassRepetition {
  ByteSet class_set{};
  std::span<const CodePointRange> code_point_ranges;
  std::uint32_t min_count = 0;
  std::uint32_t max_count = 0;  // kUnboundedCount: no maximum
  std::uint8_t byte_exact = 0;
  std::uint8_t lazy = 0;        // the lazy flag of the repetitions involved
  std::uint8_t repeated = 0;    // a star, plus or optional took part
  std::uint8_t valid = 0;       // 0: the other fields mean nothing
};

struct ClassRun {
  ByteSet class_set{};
  std::uint8_t has_class = 0;
  std::span<const CodePointRange> code_point_ranges;
  std::uint32_t run_length = 0;  // least consecutive class characters in every match
  std::uint8_t byte_exact = 0;
  std::uint8_t open_start = 0;   // the run begins where the match begins
  std::uint8_t open_end = 0;     // the run ends where the match ends
  std::uint8_t empty_only = 0;   // the node matches only the empty string
  std::uint8_t valid = 0;
};

// Both byte-exact: equal sets give that set. Otherwise equal halves below
// U+0080 give that half, not byte-exact, with a's ranges when both lists
// are equal and no ranges else. Different classes give nothing.
std::optional<ClassDescription> sameClass(const ClassDescription& a, const ClassDescription& b);

// Each node of the graph is analysed once, without recursion; a graph too
// large to keep track of gives an invalid answer.
ClassRun classRunOf(const RegexNode& node);
ClassRepetition classRepetitionOf(const RegexNode& node);

}  // namespace sorvik
