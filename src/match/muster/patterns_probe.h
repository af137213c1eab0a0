// The two questions a pattern set asks of one of its patterns: does a line
// match (the attribution), and does some line of a buffer match (the file
// test). Both go through the match drivers' engine ladder.
#pragma once

#include <cstdint>
#include <span>

#include "match/drivers/pattern_scratch.h"
#include "regex/compiled_pattern.h"

namespace sorvik {

// `line` holds no '\n'; an empty line is a line like any other.
bool patternMatchesLine(const CompiledPattern& pattern, PatternScratch& scratch, std::span<const std::uint8_t> line);

// Lines are cut at '\n'; no line follows a final '\n'.
bool patternMatchesSomeLine(const CompiledPattern& pattern, PatternScratch& scratch,
                            std::span<const std::uint8_t> buffer);

}  // namespace sorvik
