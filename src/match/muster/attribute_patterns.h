// Which patterns of a pattern set match a text, and whether any does: the
// per-line step of the `patterns` verb and of the matching filter, and the
// whole-buffer test that admits a file before its lines are looked at.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "match/muster/muster.h"
#include "match/muster/muster_scan.h"
#include "match/muster/muster_scratch.h"
#include "platform/error.h"

namespace sorvik {

// Appends to `ids`, ascending, every pattern that matches the text: one
// line (an empty text is a blank line, and a blank line is a line), or a
// whole file judged line by line. OutOfMemory
// when `ids` cannot grow; it then holds the ids appended so far.
Error attributePatterns(const Muster& muster, std::span<const std::uint8_t> text, MusterScratch& scratch,
                        std::vector<std::uint32_t>& ids);

// Whether attributeLines can judge the muster's patterns: a trawl or a
// dragnet holds every pattern's literals, none shorter than two bytes or
// holding a line end.
bool musterAttributesInOnePass(const Muster& muster);

// A pattern that matches a line of a piece; `line` counts from 0 at the
// piece's first line.
struct LineHit {
  std::uint32_t line = 0;
  std::uint32_t pattern_id = 0;
};

enum class OnePassOutcome : std::uint8_t {
  Done,
  TooManyHits,  // the piece holds more literal occurrences than the limit: nothing was appended
  OutOfMemory,
};

// attributePatterns for every line of `piece` at once, from one pass of the
// tier over the whole piece (musterAttributesInOnePass must hold): appends
// the hits by line, then pattern id, the same rows as attributePatterns line
// by line. `tier_hits` is working memory, which holds at most `hit_limit`
// occurrences; a piece with more gets TooManyHits.
OnePassOutcome attributeLines(const Muster& muster, std::span<const std::uint8_t> piece, MusterScratch& scratch,
                              std::vector<TierHit>& tier_hits, std::vector<LineHit>& hits, std::size_t hit_limit);

// Whether some pattern matches somewhere in the buffer: the literal tier or
// the union pattern rejects first, and conclusive literal hits are taken as
// they are.
bool musterAdmits(const Muster& muster, std::span<const std::uint8_t> buffer, MusterScratch& scratch);

}  // namespace sorvik
