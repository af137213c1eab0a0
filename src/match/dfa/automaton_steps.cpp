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
  if (!document.empty() && document.front() == '\n') return true;
  const std::uint8_t pair[] = {'\n', '\n'};
  return std::search(document.begin(), document.end(), std::begin(pair), std::end(pair)) != document.end();
}

}  // namespace

DfaAnswer vectorAutomatonMatch(const EngineRecord& engines, std::span<const std::uint8_t> window) {
  if (engines.filter && engines.filter->enabled && shuffleFilterRejectsWindow(*engines.filter, window))
    return knownAnswer(false);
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
  if (engines.shuffle) {
    if (document.empty()) return knownAnswer(false);
    if (shuffleDfaScan(*engines.shuffle, document)) return knownAnswer(true);
    return knownAnswer(engines.shuffle->empty_line_matches && holdsEmptyLine(document));
  }
  if (engines.bit_sliced) return knownAnswer(bitSlicedMatch(*engines.bit_sliced, document));
  if (regex.full_dfa && !regex.full_dfa->word_aware) return knownAnswer(fullDfaScan(*regex.full_dfa, document));
  if (!scratch.lazy_dfa || scratch.lazy_dfa->gave_up || scratch.lazy_dfa->program->word_aware) return kDfaUnknown;
  return lazyDfaScan(*scratch.lazy_dfa, document);
}

DfaAnswer windowAutomatonStep(const CompiledRegex& regex, EngineScratch& scratch,
                              std::span<const std::uint8_t> window) {
  if (const DfaAnswer vector = vectorAutomatonMatch(regex.engines, window); vector.known) return vector;
  if (regex.full_dfa) {
    if (!regex.full_dfa->word_aware) return knownAnswer(fullDfaIsMatch(*regex.full_dfa, window));
    return fullDfaTryMatch(*regex.full_dfa, window);
  }
  if (!scratch.lazy_dfa || scratch.lazy_dfa->gave_up) return kDfaUnknown;
  if (scratch.lazy_dfa->program->word_aware) return lazyDfaWordWindowMatch(*scratch.lazy_dfa, window);
  return lazyDfaWindowMatch(*scratch.lazy_dfa, window);
}

}  // namespace sorvik
