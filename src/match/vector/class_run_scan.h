// The class-run engine: whether a buffer holds at least min_run consecutive
// members of a class (bytes for a byte class, UTF-8 scalars for a
// code-point class), decided 64 bytes at a time, and where the leftmost
// such run lies. Read-only on the program, no allocation, any thread.
#pragma once

#include <cstdint>
#include <span>

#include "regex/vector/class_run_program.h"

namespace sorvik {

enum class ClassRunAnswer : std::uint8_t { Match = 0, NoMatch = 1, Unknown = 2 };

// Unknown only for a code-point class without its range list, on a
// haystack with non-ASCII bytes and no run of ASCII members long enough.
ClassRunAnswer scanClassRun(const ClassRunProgram& program, std::span<const std::uint8_t> haystack);

// Bit k of mask set when byte k is a member; covers the first 64 bytes, or
// all of them when there are fewer.
struct ClassMask {
  std::uint64_t mask = 0;
  std::uint64_t covered = 0;
};
ClassMask classMaskOfBlock(const ClassRunProgram& program, std::span<const std::uint8_t> bytes);

// Reads the scalar at `position` (in byte mode, the byte), sets `run` to
// run + 1 when it is a member and to 0 otherwise, and returns the position
// after it: one byte on for a byte that starts no valid scalar.
std::uint64_t classRunStep(const ClassRunProgram& program, std::span<const std::uint8_t> haystack,
                           std::uint64_t position, std::uint64_t& run);

// The leftmost run that reaches min_run members from `from` on, consuming
// no byte at or past min(limit, size): from its first member to its end, or
// to max_run members (min_run for a lazy repetition). `found` is 2 when the
// record cannot give spans (see classRunSpanUsable).
struct ClassRunSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint8_t found = 0;  // 0 none, 1 [start, end), 2 ask another engine
};
bool classRunSpanUsable(const ClassRunProgram& program);
ClassRunSpan findClassRunSpan(const ClassRunProgram& program, std::span<const std::uint8_t> bytes, std::uint64_t from,
                              std::uint64_t limit);

}  // namespace sorvik
