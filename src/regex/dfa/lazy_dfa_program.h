// What a lazy DFA needs of a compiled pattern: its instruction program,
// byte classes, start-state accelerator and flags. The states themselves
// are made per thread, in the scratch's cache, while scanning.
#pragma once

#include <cstdint>
#include <span>

#include "regex/literals/byte_set_finder.h"
#include "regex/nfa/byte_classes.h"
#include "regex/nfa/instruction_program.h"

namespace sorvik {

struct LazyDfaProgram {
  // The compiled pattern's own instructions; never holds a buffer anchor.
  std::span<const NfaInstruction> instructions;
  ByteSetFinder skip;
  std::uint8_t skip_usable = 0;
  std::uint32_t start_instruction = 0;
  // Every byte of a class acts alike for every byte_set instruction and,
  // word-aware, is a word byte or every one is not.
  ByteClassMap classes;
  std::uint8_t stop_at_dead_state = 0;  // matches begin only at line starts
  std::uint8_t word_aware = 0;          // the program holds look instructions
  std::uint8_t unicode_words = 0;       // bytes from 0x80 may be word characters
};

}  // namespace sorvik
