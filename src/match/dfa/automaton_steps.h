// The deterministic-automaton rungs of the match ladders, kept apart from
// the drivers so each rung is one call there. Every rung answers match, no
// match or unknown; unknown sends the driver on to its next engine. The
// DFAs charge the scratch's stop; the vector engines, which pass a GB/s
// or more on any input, do not.
#pragma once

#include <cstdint>
#include <span>

#include "match/dfa/full_dfa_scan.h"
#include "match/nfa/engine_scratch.h"
#include "regex/compiled_regex.h"

namespace sorvik {

// Whether some line of a non-empty document matches. The shuffle filter
// may reject it first; then the first that the pattern has answers: the
// shuffle DFA, the bit-sliced program, a full DFA that needs no word
// context, the scratch's lazy DFA while it has not given up.
DfaAnswer documentAutomatonStep(const CompiledRegex& regex, EngineScratch& scratch,
                                std::span<const std::uint8_t> document);

// Whether the window, taken as one text, matches: the vector engines
// first, then the full DFA or, when the pattern has none, the lazy DFA.
DfaAnswer windowAutomatonStep(const CompiledRegex& regex, EngineScratch& scratch,
                              std::span<const std::uint8_t> window);

// The vector engines' answer on a window taken as one text: the shuffle
// filter's reject, the shuffle DFA where it is exact on windows, the
// bit-sliced program.
DfaAnswer vectorAutomatonMatch(const EngineRecord& engines, std::span<const std::uint8_t> window);

}  // namespace sorvik
