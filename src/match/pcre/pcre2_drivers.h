// The match drivers and the span search for a pattern on the PCRE2 road.
// The prefilter, where the pattern has one, turns windows away before
// PCRE2 sees them; it passes every window PCRE2 would match. PCRE2 runs
// under the scratch's limits; a match that ends in an error (a limit
// reached, the JIT stack exhausted) counts as no match here and is counted
// in the scratch (Pcre2Scratch::matchErrors), where the caller can report
// the window as spared rather than as not matching.
#pragma once

#include <cstdint>
#include <span>

#include "match/drivers/span_search.h"
#include "match/pcre/pcre2_search_scratch.h"
#include "regex/compiled_pattern.h"

namespace sorvik {

// Whether some line of the buffer matches; an empty buffer has no line,
// so it answers false even for a pattern that matches the empty string.
bool pcre2TestPatternLines(const CompiledPattern& pattern, Pcre2SearchScratch& scratch,
                           std::span<const std::uint8_t> buffer);

// Whether the pattern matches the buffer taken as one subject.
bool pcre2IsMatch(const CompiledPattern& pattern, Pcre2SearchScratch& scratch, std::span<const std::uint8_t> buffer);

// The match PCRE2 finds starting at or after `from`, searched in the whole
// buffer so that the bytes before `from` are look-behind context. The span
// is PCRE2's own (its first output pair).
MatchRange pcre2FindNextMatch(const CompiledPattern& pattern, Pcre2SearchScratch& scratch,
                              std::span<const std::uint8_t> buffer, std::uint64_t from);

}  // namespace sorvik
