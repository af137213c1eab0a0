// One compiled own-engine pattern: everything the matchers read, fixed once
// the compile returns and shared read-only by every matching thread.
#pragma once

#include <cstdint>

#include "regex/byte_set.h"
#include "regex/instruction_program.h"

namespace sorvik {

struct CompiledRegex {
  // The pattern's NFA; its size sizes every thread list and visited array
  // of a scratch built for this record.
  NfaProgram program;

  // The bytes with which a match can begin; empty when unknown. The runs
  // skip to them when no empty match is possible.
  ByteSet first_byte_set{};

  std::uint8_t empty_match = 0;  // the pattern can match the empty string
  std::uint8_t matches_any = 0;  // every window matches; answered at once
  // ^ and $ hold at line boundaries inside a window.
  std::uint8_t multi_line = 0;
  // The position after a '\n' that ends the window is no line start.
  std::uint8_t no_line_after_final_newline = 0;
  std::uint8_t unicode = 0;         // word characters are Unicode \w
  std::uint8_t anchored_start = 0;  // a match can only begin at the window start
};

}  // namespace sorvik
