/*
 * Answers whether a window or a whole document matches, using the automata a compiled regex
 * carries. Each step returns a known answer or kDfaUnknown, and on unknown the caller falls back
 * to another matcher. The bit-sliced engine is tried first, then the full DFA, then the lazy DFA
 * cache held in the caller's scratch.
 */
#include "match/automaton_steps.h"

#include "match/bit_sliced_match.h"
#include "match/lazy_dfa_cache.h"

namespace sorvik {

DfaAnswer vectorAutomatonMatch(const EngineRecord& engines, std::span<const std::uint8_t> window) {
  // With no bit-sliced engine there is nothing vectorised to try, so the answer stays unknown.
  if (engines.bit_sliced) return knownAnswer(bitSlicedMatch(*engines.bit_sliced, window));
  return kDfaUnknown;
}

DfaAnswer documentAutomatonStep(const CompiledRegex& regex, EngineScratch& scratch,
                                std::span<const std::uint8_t> document) {
  if (regex.engines.bit_sliced) return knownAnswer(bitSlicedMatch(*regex.engines.bit_sliced, document));
  if (regex.full_dfa && !regex.full_dfa->word_aware) return knownAnswer(fullDfaScan(*regex.full_dfa, document));
  // The lazy DFA cannot answer when it is absent, when it has given up, or when its program is
  // word-aware; each of these cases yields unknown.
  if (!scratch.lazy_dfa || scratch.lazy_dfa->gave_up || scratch.lazy_dfa->program->word_aware) return kDfaUnknown;
  return lazyDfaScan(*scratch.lazy_dfa, document);
}

DfaAnswer windowAutomatonStep(const CompiledRegex& regex, EngineScratch& scratch,
                              std::span<const std::uint8_t> window) {
  if (const DfaAnswer vector = vectorAutomatonMatch(regex.engines, window); vector.known) return vector;
  if (regex.full_dfa) {
    if (!regex.full_dfa->word_aware) return knownAnswer(fullDfaIsMatch(*regex.full_dfa, window));
    // A word-aware full DFA goes through fullDfaTryMatch, whose answer may itself be unknown, so
    // it is returned as is rather than wrapped.
    return fullDfaTryMatch(*regex.full_dfa, window);
  }
  if (!scratch.lazy_dfa || scratch.lazy_dfa->gave_up) return kDfaUnknown;
  if (scratch.lazy_dfa->program->word_aware) return lazyDfaWordWindowMatch(*scratch.lazy_dfa, window);
  return lazyDfaWindowMatch(*scratch.lazy_dfa, window);
}

}  // namespace sorvik
