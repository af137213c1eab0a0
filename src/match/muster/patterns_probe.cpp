/*
 * Both questions use the scratch's primary slot: isMatch tests one line, and testPatternLines
 * tests a buffer line by line.
 */
#include "match/muster/patterns_probe.h"

#include "match/drivers/match_drivers.h"

namespace sorvik {

bool patternMatchesLine(const CompiledPattern& pattern, PatternScratch& scratch, std::span<const std::uint8_t> line) {
  return isMatch(pattern, scratch.primary, line);
}

bool patternMatchesSomeLine(const CompiledPattern& pattern, PatternScratch& scratch,
                            std::span<const std::uint8_t> buffer) {
  return testPatternLines(pattern, scratch.primary, buffer);
}

}  // namespace sorvik
