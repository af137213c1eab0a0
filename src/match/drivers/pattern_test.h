// The test of one pattern of a set against a buffer, as the pattern set's
// workers and attribution run it: -w confirmed, and for a fixed string a
// byte-pair plan made for this very buffer.
#pragma once

#include <span>

#include "match/drivers/pattern_scratch.h"
#include "regex/compiled_pattern.h"

namespace sorvik {

// Whether the pattern matches anywhere in the buffer (a regex in some
// line; a fixed string anywhere), word-bounded under -w. The scratch comes
// from makePatternScratch for the same pattern. Allocates nothing. Once
// the scratch's stop is reached it answers false.
bool testPattern(const CompiledPattern& pattern, std::span<const std::uint8_t> buffer, PatternScratch& scratch);

}  // namespace sorvik
