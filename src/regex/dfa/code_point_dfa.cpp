/*
 * Runs the DFA build in three stages (class NFA, code-point DFA, byte DFA) and stops at the first
 * one that fails. leftOut turns every failure except OutOfMemory into an unbuilt result that
 * records why.
 */
#include "regex/dfa/code_point_dfa.h"

#include <new>

#include "regex/dfa/code_point_alphabet.h"
#include "regex/dfa/powerset_dfa.h"

namespace sorvik {
namespace {

Result<DfaBuildResult> leftOut(Error why) {
  // Only running out of memory stays an error for the caller.
  if (why == Error::OutOfMemory) return why;
  DfaBuildResult result;
  result.left_out = why;
  return result;
}

}  // namespace

Result<DfaBuildResult> buildDfa(const RegexNode& root, bool anchored) {
  try {
    Result<CodePointNfa> nfa = buildCodePointNfa(root);
    if (!nfa) return leftOut(nfa.error());
    Result<CodePointDfa> cp_dfa = buildCodePointDfa(*nfa, anchored);
    if (!cp_dfa) return leftOut(cp_dfa.error());
    Result<ByteDfa> bytes = expandDfaToBytes(*cp_dfa, *nfa, anchored);
    if (!bytes) return leftOut(bytes.error());
    DfaBuildResult result;
    result.built = true;
    result.dfa = std::move(*bytes);
    return result;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace sorvik
