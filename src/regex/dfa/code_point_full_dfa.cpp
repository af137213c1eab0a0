/*
 * Turns the byte DFA of a pattern with code-point classes into a scan-ready FullDfa. The built
 * tables move into DfaTables, and the start, dead and flag values go into FullDfaOptions.
 * assembleFullDfa then renumbers and premultiplies them.
 */
#include "regex/dfa/code_point_full_dfa.h"

#include <new>

#include "regex/dfa/code_point_alphabet.h"
#include "regex/dfa/code_point_dfa.h"
#include "regex/dfa/dfa_state.h"

namespace sorvik {

Result<std::unique_ptr<FullDfa>> codePointFullDfa(const RegexNode& root, bool line_anchored,
                                                  std::span<const std::uint16_t, 256> frequency) {
  if (!treeHasCodePointClass(root)) return std::unique_ptr<FullDfa>();
  try {
    Result<DfaBuildResult> built = buildDfa(root, line_anchored);
    if (!built) return built.error();
    if (!built->built) return std::unique_ptr<FullDfa>();
    ByteDfa& dfa = built->dfa;
    DfaTables tables;
    tables.next = std::move(dfa.next);
    tables.next_at_end = std::move(dfa.next_at_end);
    tables.accepting = std::move(dfa.accepting);
    FullDfaOptions options;
    options.start = dfa.start_state;
    // No word table is filled here, so the word start is the plain start.
    options.word_start = dfa.start_state;
    // Translates the builder's no-state marker into the full DFA's no-row marker.
    options.dead = dfa.dead_state == kNoDfaState ? kNoDfaRow : dfa.dead_state;
    options.empty_line_matches = dfa.empty_match;
    options.anchored = dfa.anchored;
    Result<FullDfa> full = assembleFullDfa(dfa.classes, tables, options, frequency);
    if (!full) return full.error();
    return std::make_unique<FullDfa>(std::move(*full));
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace sorvik
