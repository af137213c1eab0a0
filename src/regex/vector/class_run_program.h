// The record of the class-run engine: a pattern that amounts to "at least
// min_run consecutive members of one class", with the class laid out for
// vector membership tests. Built once at compile time, read-only after,
// shared by every thread that scans with it.
#pragma once

#include <array>
#include <cstdint>

#include "platform/result.h"
#include "regex/analysis/class_run.h"
#include "regex/syntax/byte_set.h"
#include "regex/syntax/code_point_range.h"
#include "regex/syntax/regex_node.h"

namespace sorvik {

inline constexpr int kClassRunMaxRanges = 4;

struct ClassRunProgram {
  // Range form: the first bytes of up to four byte ranges, each repeated
  // over 16 lanes, then their last bytes likewise. Nibble form: two
  // 16-byte tables, for bytes below 0x80 and from 0x80 (entry x mod 16 holds
  // bit (x / 16) mod 8); the rest is zero.
  alignas(16) std::array<std::uint8_t, 128> class_vectors{};
  std::uint8_t range_count = 0;
  std::uint8_t use_nibble_tables = 0;
  // The member bytes: every byte of a byte class; of a code-point class only
  // the members below U+0080, the others found by decoding UTF-8.
  ByteSet byte_set{};
  // Sorted, disjoint. Absent (has_code_point_ranges 0) for a byte class and
  // where the compiler dropped the list; scans then answer unknown wherever
  // they would need it.
  RangeList code_point_ranges;
  std::uint8_t has_code_point_ranges = 0;
  // Members from U+0080 to U+07FF, bit cp mod 64 of word cp / 64.
  std::array<std::uint64_t, 32> two_byte_set{};
  std::uint32_t min_run = 0;
  std::uint32_t max_run = kUnboundedCount;  // read by the span search alone
  std::uint8_t byte_mode = 0;
  std::uint8_t no_newline = 0;
  // The pattern is exactly the class repeated min_run to max_run times, so
  // a run also gives the span of the leftmost match.
  std::uint8_t span_usable = 0;
  // The repetition is lazy: a match takes min_run members, whatever follows.
  std::uint8_t exact_run = 0;
  // '\n' was a member as the pattern wrote the class; with no_newline also
  // set the record was narrowed for line-by-line use and is not exact on
  // windows that hold '\n'.
  std::uint8_t class_held_newline = 0;
  std::uint8_t present = 0;
};

// The record of a parsed root; not present when the root is no class run.
// The newline byte leaves the class unless `keep_newline` (line windows
// judge runs across '\n' as the pattern wrote them). OutOfMemory is the one
// error, from copying the range list.
Result<ClassRunProgram> buildClassRunProgram(const RegexNode& root, bool keep_newline);

// The same from the two shape analyses, for callers that already hold them.
Result<ClassRunProgram> classRunProgramOf(const ClassRun& run, const ClassRepetition& repetition, bool keep_newline);

// Whether the record answers as the pattern would on a buffer that may hold
// '\n' (a window, a span search), not only line by line.
inline bool classRunExactOnWindows(const ClassRunProgram& program) {
  return program.present && !(program.class_held_newline && program.no_newline);
}

}  // namespace sorvik
