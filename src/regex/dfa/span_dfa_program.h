// The programs of the span DFA: the pattern's instruction program, which
// finds where the leftmost-first match ends, and the reversed program, run
// backwards from that end to find where it starts. Built once at compile
// time, read-only after; each thread builds its states in its own scratch.
#pragma once

#include <cstdint>
#include <span>

#include "platform/result.h"
#include "regex/nfa/byte_classes.h"
#include "regex/nfa/instruction_program.h"
#include "regex/nfa/reverse_program.h"

namespace sorvik {

struct SpanProgramRecord {
  std::span<const NfaInstruction> instructions;  // the compile's own lists
  std::uint32_t start = 0;
  // The closure drops the threads it has not explored once it reaches the
  // match: they have lower priority (leftmost-first).
  std::uint8_t stop_at_match = 0;
  std::uint8_t has_word_looks = 0;
};

struct SpanDfaProgram {
  SpanProgramRecord forward;
  SpanProgramRecord reverse;
  // One map for both directions: the reversed program keeps the forward
  // byte sets. Word bytes are told apart by the contexts, not by classes.
  ByteClassMap classes;
  std::uint8_t has_word_looks = 0;
  std::uint8_t unicode_words = 0;
};

// The records point into `program` and `reverse`, which must outlive the
// result: a program near its size cap is megabytes, too much to copy.
// Errors: OutOfMemory.
Result<SpanDfaProgram> makeSpanDfaProgram(const NfaProgram& program, const ReverseProgram& reverse);

}  // namespace sorvik
