// Facts read off a compiled instruction program by walking its epsilon
// edges from the start: whether an empty match exists (anywhere, or at
// every line end) and which bytes a match can begin with.
#pragma once

#include <cstdint>

#include "regex/nfa/instruction_program.h"
#include "regex/syntax/byte_set.h"

namespace sorvik {

struct ProgramFacts {
  std::uint8_t empty_match = 0;  // the match is reachable through splits and assertions
  // Reachable through splits and line ends alone: an empty match at every
  // line end, so every buffer matches.
  std::uint8_t matches_any = 0;
  std::uint8_t assertion_free = 0;  // only consume, split and match instructions
  std::uint8_t has_buffer_anchor = 0;
  std::uint8_t has_newline_byte = 0;  // some consume instruction's set holds '\n'
  // A line or buffer anchor occurs (an instruction other than consume,
  // split, look and match).
  std::uint8_t has_anchor = 0;
  // Union of the sets of the consume instructions reached from the start
  // through splits, line starts, looks and buffer starts; left empty when
  // `with_first_bytes` is false.
  ByteSet first_bytes{};
};

// Iterative walks with a visited mark per instruction: linear in the
// program whatever its shape.
ProgramFacts analyzeProgram(const NfaProgram& program, bool with_first_bytes);

}  // namespace sorvik
