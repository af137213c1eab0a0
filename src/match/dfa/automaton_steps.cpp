/*
 * Answers whether a window or a whole document matches, using the compiled regex's automata. Each
 * step returns a known answer or kDfaUnknown, and on unknown the caller falls back. The vector
 * engines come first: the shuffle filter can reject outright, then the shuffle DFA, then the
 * bit-sliced engine. After them come the full DFA and the lazy DFA cache in the scratch. A
 * ScanStop in the scratch, when present, is passed to every DFA scan.
 */
#include "match/dfa/automaton_steps.h"

#include <algorithm>

#include "match/dfa/lazy_dfa_cache.h"
#include "match/vector/bit_sliced_match.h"
#include "match/vector/shuffle_scan.h"

namespace sorvik {
namespace {

// The shuffle table never sees an empty line; the record says whether one
// matches, and the document holds one when it starts with '\n' or holds
// two in a row (the text after a final '\n' is no line).
bool holdsEmptyLine(std::span<const std::uint8_t> document) {
  // "\nx" and "a\n\nb" hold an empty line; "a\n" does not.
  if (!document.empty() && document.front() == '\n') return true;
  const std::uint8_t pair[] = {'\n', '\n'};
  return std::search(document.begin(), document.end(), std::begin(pair), std::end(pair)) != document.end();
}

}  // namespace

DfaAnswer vectorAutomatonMatch(const EngineRecord& engines, std::span<const std::uint8_t> window) {
  // A rejection by the filter is a definite no and is returned before any engine runs.
  if (engines.filter && engines.filter->enabled && shuffleFilterRejectsWindow(*engines.filter, window))
    return knownAnswer(false);
  // The shuffle DFA answers a window only when it is window-exact. An empty window is answered
  // from empty_line_matches, since the table never sees an empty line.
  if (engines.shuffle && engines.shuffle->window_exact) {
    if (window.empty()) return knownAnswer(engines.shuffle->empty_line_matches != 0);
    return knownAnswer(shuffleDfaScan(*engines.shuffle, window));
  }
  if (engines.bit_sliced) return knownAnswer(bitSlicedMatch(*engines.bit_sliced, window));
  return kDfaUnknown;
}

DfaAnswer documentAutomatonStep(const CompiledRegex& regex, EngineScratch& scratch,
                                std::span<const std::uint8_t> document) {
  const EngineRecord& engines = regex.engines;
  if (engines.filter && engines.filter->document_enabled && shuffleFilterRejectsDocument(*engines.filter, document))
    return knownAnswer(false);
  // On a document the shuffle DFA is used without the window-exact check. An empty document is a
  // no, and a missed scan still matches when an empty line both matches and occurs.
  if (engines.shuffle) {
    if (document.empty()) return knownAnswer(false);
    if (shuffleDfaScan(*engines.shuffle, document)) return knownAnswer(true);
    return knownAnswer(engines.shuffle->empty_line_matches && holdsEmptyLine(document));
  }
  if (engines.bit_sliced) return knownAnswer(bitSlicedMatch(*engines.bit_sliced, document));
  // Each DFA call below takes the stop when the scratch has one and runs without it otherwise.
  ScanStop* const stop = scratch.stop;
  if (regex.full_dfa && !regex.full_dfa->word_aware)
    return knownAnswer(stop ? fullDfaScan(*regex.full_dfa, document, *stop) : fullDfaScan(*regex.full_dfa, document));
  // A word-aware lazy program gives no document answer here.
  if (!scratch.lazy_dfa || scratch.lazy_dfa->gave_up || scratch.lazy_dfa->program->word_aware) return kDfaUnknown;
  return stop ? lazyDfaScan(*scratch.lazy_dfa, document, *stop) : lazyDfaScan(*scratch.lazy_dfa, document);
}

DfaAnswer windowAutomatonStep(const CompiledRegex& regex, EngineScratch& scratch,
                              std::span<const std::uint8_t> window) {
  if (const DfaAnswer vector = vectorAutomatonMatch(regex.engines, window); vector.known) return vector;
  ScanStop* const stop = scratch.stop;
  if (regex.full_dfa) {
    const FullDfa& dfa = *regex.full_dfa;
    // A non-word-aware full DFA always gives a known answer; a word-aware one may return unknown
    // from fullDfaTryMatch.
    if (!dfa.word_aware) return knownAnswer(stop ? fullDfaIsMatch(dfa, window, *stop) : fullDfaIsMatch(dfa, window));
    return stop ? fullDfaTryMatch(dfa, window, *stop) : fullDfaTryMatch(dfa, window);
  }
  if (!scratch.lazy_dfa || scratch.lazy_dfa->gave_up) return kDfaUnknown;
  LazyDfaCache& cache = *scratch.lazy_dfa;
  // A word-aware lazy program uses the word-window match; other programs use the plain window
  // match.
  if (cache.program->word_aware)
    return stop ? lazyDfaWordWindowMatch(cache, window, *stop) : lazyDfaWordWindowMatch(cache, window);
  return stop ? lazyDfaWindowMatch(cache, window, *stop) : lazyDfaWindowMatch(cache, window);
}

}  // namespace sorvik
