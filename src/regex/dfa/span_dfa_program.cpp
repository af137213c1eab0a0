/*
 * Fills a SpanDfaProgram from a program and its reversal. Both records point at the given
 * instruction lists and share the reversed program's class map and word-look flags; the forward
 * closure stops at its match, the reverse one does not.
 */
#include "regex/dfa/span_dfa_program.h"

#include <new>

namespace sorvik {

Result<SpanDfaProgram> makeSpanDfaProgram(const NfaProgram& program, const ReverseProgram& reverse) {
  try {
    SpanDfaProgram out;
    out.has_word_looks = reverse.has_look;
    // Unicode word handling is flagged only when word looks exist.
    out.unicode_words = reverse.has_look && reverse.unicode;
    out.classes = reverse.classes;
    out.forward.instructions = program.instructions;
    out.forward.start = program.start;
    out.forward.stop_at_match = 1;
    out.forward.has_word_looks = out.has_word_looks;
    // Backwards every start that fits is wanted, the leftmost last.
    out.reverse.instructions = reverse.instructions;
    out.reverse.start = reverse.start;
    out.reverse.stop_at_match = 0;
    out.reverse.has_word_looks = out.has_word_looks;
    return out;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace sorvik
