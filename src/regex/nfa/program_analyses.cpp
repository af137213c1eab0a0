/*
 * Derives summary flags for a compiled NFA program. Three reachability walks from the start each
 * let a different set of zero-width kinds through, and one linear scan over every instruction sets
 * the kind-based flags. `walk` is a depth-first search with an explicit stack and one seen mark
 * per instruction, so no instruction is handled twice.
 */
#include "regex/nfa/program_analyses.h"

#include <vector>

namespace sorvik {

namespace {

using Kind = InstructionKind;

// Marks everything reachable from `start` through instructions that
// `passes` lets through; returns whether the match instruction was reached.
// `visit` sees every reached instruction.
template <class Passes, class Visit>
bool walk(const NfaProgram& program, Passes passes, Visit visit) {
  const std::vector<NfaInstruction>& code = program.instructions;
  // An empty program reaches no match; the check also keeps the `seen[program.start]` index below
  // in range.
  if (code.empty()) return false;
  std::vector<std::uint8_t> seen(code.size(), 0);
  std::vector<std::uint32_t> stack{program.start};
  // Ids are marked when pushed rather than when popped, so each id enters the stack at most once
  // and the stack never outgrows the program.
  seen[program.start] = 1;
  bool matched = false;
  auto push = [&](std::uint32_t id) {
    if (!seen[id]) {
      seen[id] = 1;
      stack.push_back(id);
    }
  };
  while (!stack.empty()) {
    const NfaInstruction& in = code[stack.back()];
    stack.pop_back();
    visit(in);
    // Match is reported whatever `passes` says, and it has no successors to follow.
    if (in.kind() == Kind::Match) {
      matched = true;
      continue;
    }
    // A kind that is not let through is still visited but ends its path; in these walks ByteSet is
    // always such a kind.
    if (!passes(in.kind())) continue;
    push(in.next);
    if (in.kind() == Kind::Split) push(in.second);
  }
  return matched;
}

// Relies on the enum order: every kind from LineStart to BufferEnd inclusive counts as an
// assertion.
bool isAssertion(Kind kind) { return kind >= Kind::LineStart && kind <= Kind::BufferEnd; }

}  // namespace

ProgramFacts analyzeProgram(const NfaProgram& program, bool with_first_bytes) {
  ProgramFacts facts;
  auto none = [](const NfaInstruction&) {};
  facts.matches_any = walk(
      program, [](Kind k) { return k == Kind::Split || k == Kind::LineEnd; }, none);
  facts.empty_match = walk(
      program, [](Kind k) { return k == Kind::Split || isAssertion(k); }, none);
  if (with_first_bytes) {
    // ByteSet never passes, so each consume reached contributes its set and stops there. Example:
    // start Split to ByteSet{'a'} and LineStart, LineStart to ByteSet{'b'}, gives first_bytes
    // {'a','b'}. The walk's result is ignored.
    walk(
        program,
        [](Kind k) { return k == Kind::Split || k == Kind::LineStart || k == Kind::Look || k == Kind::BufferStart; },
        [&](const NfaInstruction& in) {
          if (in.kind() != Kind::ByteSet) return;
          // The set is held as four words, ORed word by word.
          for (int w = 0; w < 4; ++w) facts.first_bytes[w] |= in.set[w];
        });
  }
  // Starts set; any assertion met in the scan clears it.
  facts.assertion_free = 1;
  for (const NfaInstruction& in : program.instructions) {
    const Kind kind = in.kind();
    if (isAssertion(kind)) facts.assertion_free = 0;
    if (kind == Kind::BufferStart || kind == Kind::BufferEnd) facts.has_buffer_anchor = 1;
    if (kind != Kind::ByteSet && kind != Kind::Split && kind != Kind::Look && kind != Kind::Match) {
      facts.has_anchor = 1;
    }
    if (kind == Kind::ByteSet && hasByte(in.set, '\n')) facts.has_newline_byte = 1;
  }
  return facts;
}

}  // namespace sorvik
