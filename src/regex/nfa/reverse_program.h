// The instruction program read backwards: it enters at the forward match
// and reaches its own match when the text, read from the end, leads back
// to the forward start. Span searches run it backwards from a match end.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/result.h"
#include "regex/nfa/byte_classes.h"
#include "regex/nfa/instruction_program.h"

namespace sorvik {

struct ReverseProgram {
  // Slot i for forward instruction i (a fork over its predecessors), then
  // one slot per consume and assertion, the final match, and the extra
  // forks of long predecessor lists. Assertions keep their kinds and look
  // codes: the runner reads them the other way round.
  std::vector<NfaInstruction> instructions;
  std::uint32_t start = 0;  // the forward match
  std::uint32_t final_match = 0;
  ByteClassMap classes;  // of the forward program, without the word split
  std::uint8_t has_look = 0;
  std::uint8_t unicode = 0;
};

// `classes`: the forward program's, without the word split. Errors:
// OutOfMemory.
Result<ReverseProgram> reverseInstructionProgram(const NfaProgram& program, const ByteClassMap& classes, bool unicode);

}  // namespace sorvik
