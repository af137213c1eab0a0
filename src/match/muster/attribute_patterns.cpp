/*
 * Finds which patterns of a muster match a line, a file or every line of a piece, and whether any
 * pattern matches a buffer. With a literal tier, scanMuster first marks candidate patterns in
 * scratch.candidates, and only those are confirmed; a conclusive bit accepts a pattern without
 * running it. attributeLines instead gathers every literal occurrence in the piece in one pass,
 * groups the occurrences by the line their last byte lies in, and confirms each line's candidates
 * once. bad_alloc is caught and turned into an OutOfMemory result.
 */
#include "match/muster/attribute_patterns.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "match/muster/muster_scan.h"
#include "match/muster/patterns_probe.h"

namespace sorvik {
namespace {

bool isSet(const TierArray<std::uint64_t>& bits, std::size_t i) {
  // An index past the stored words reads as unset, so a short conclusive array accepts nothing.
  return i / 64 < bits.size() && (bits[i / 64] >> (i % 64) & 1) != 0;
}

// Visits the set candidate bits in ascending order until `visit` says stop.
template <class Visit>
bool forEachCandidate(std::span<const std::uint64_t> bits, std::size_t count, Visit visit) {
  for (std::size_t w = 0; w < bits.size(); ++w) {
    for (std::uint64_t word = bits[w]; word != 0; word &= word - 1) {
      const std::size_t i = w * 64 + static_cast<std::size_t>(std::countr_zero(word));
      // Bits at or past `count` are padding. Bits come in ascending order, so every later bit is
      // padding too.
      if (i >= count) return false;
      if (visit(static_cast<std::uint32_t>(i))) return true;
    }
  }
  return false;
}

// A text of several lines (the matching filter's whole files) is judged line
// by line; one line, empty or not, is a line.
bool patternMatchesText(const CompiledPattern& pattern, PatternScratch& scratch, std::span<const std::uint8_t> text) {
  // A text with a '\n' is judged line by line; any other text, including an empty one, is one
  // line.
  if (!text.empty() && std::memchr(text.data(), '\n', text.size()) != nullptr)
    return patternMatchesSomeLine(pattern, scratch, text);
  return patternMatchesLine(pattern, scratch, text);
}

}  // namespace

Error attributePatterns(const Muster& muster, std::span<const std::uint8_t> text, MusterScratch& scratch,
                        std::vector<std::uint32_t>& ids) {
  const std::size_t count = muster.patterns.size();
  try {
    if (!muster.tier.present) {
      // Without a tier every pattern is tested in order, which keeps `ids` ascending.
      for (std::uint32_t i = 0; i < count; ++i)
        if (patternMatchesText(muster.patterns[i], scratch.patterns[i], text)) ids.push_back(i);
      return Error::None;
    }
    // No candidate bit means no pattern can match, so nothing is appended.
    if (!scanMuster(muster.tier, text, scratch.candidates)) return Error::None;
    forEachCandidate(scratch.candidates, count, [&](std::uint32_t i) {
      if (isSet(muster.tier.conclusive, i) || patternMatchesText(muster.patterns[i], scratch.patterns[i], text))
        ids.push_back(i);
      // Returning false keeps the walk going over every candidate.
      return false;
    });
    return Error::None;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

bool musterAttributesInOnePass(const Muster& muster) {
  const MusterTier& tier = muster.tier;
  // collectTierHits reports only trawl or dragnet occurrences. A pattern reached through a short
  // literal, or tested always because it has no literals, would never show up in the hits.
  if (!tier.present || !(tier.is_trawl || tier.is_dragnet) || !tier.short_literals.empty()) return false;
  for (std::uint64_t word : tier.always_tested)
    if (word != 0) return false;
  // A literal holding '\n' could span two lines, which would break the grouping of hits by line.
  for (const Literal& literal : tier.literals)
    if (std::memchr(literal.data(), '\n', literal.size()) != nullptr) return false;
  return true;
}

OnePassOutcome attributeLines(const Muster& muster, std::span<const std::uint8_t> piece, MusterScratch& scratch,
                              std::vector<TierHit>& tier_hits, std::vector<LineHit>& hits, std::size_t hit_limit) {
  const MusterTier& tier = muster.tier;
  const std::uint8_t* data = piece.data();
  try {
    tier_hits.clear();
    if (!collectTierHits(tier, piece, tier_hits, hit_limit)) {
      // Whatever was gathered before the limit was reached is dropped, so the caller gets no
      // partial result.
      tier_hits.clear();
      return OnePassOutcome::TooManyHits;
    }
    std::vector<std::uint32_t>& ids = scratch.line_ids;
    std::uint32_t line = 0;
    std::size_t line_begin = 0, line_end = 0;  // the current line, without its '\n'
    bool open = false;
    // The current line's candidates, once each and ascending, tested.
    auto finishLine = [&] {
      // Repeated occurrences, or several literals of one pattern, push the same id more than once.
      std::sort(ids.begin(), ids.end());
      ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
      for (std::uint32_t id : ids)
        if (isSet(tier.conclusive, id) ||
            patternMatchesLine(muster.patterns[id], scratch.patterns[id], piece.subspan(line_begin, line_end - line_begin)))
          hits.push_back(LineHit{line, id});
      ids.clear();
    };
    for (const TierHit& hit : tier_hits) {
      // No literal holds a '\n': the hit lies inside the line of its last
      // byte, and hits by start or by end come in line order.
      const std::size_t at = static_cast<std::size_t>(hit.end - 1);
      // A hit whose last byte lies past the open line's end starts a new line.
      if (!open || at >= line_end) {
        if (open) finishLine();
        const std::size_t from = open ? line_end : 0;
        // Example: piece "ab\ncd\nef" with a hit ending in 'f' (at 7). The last '\n' in [0, 7) is
        // at 5, so the line begins at 6. Two '\n' lie in [0, 6), so the line is 2. No '\n'
        // follows, so line_end is 8. For a later line, `from` is the previous line_end, which is
        // that line's '\n', so the count carries on from the previous line number.
        const auto* before = static_cast<const std::uint8_t*>(memrchr(data + from, '\n', at - from));
        const std::size_t begin = before ? static_cast<std::size_t>(before - data) + 1 : from;
        line += static_cast<std::uint32_t>(std::count(data + from, data + begin, std::uint8_t{'\n'}));
        line_begin = begin;
        const auto* next = static_cast<const std::uint8_t*>(std::memchr(data + at, '\n', piece.size() - at));
        line_end = next ? static_cast<std::size_t>(next - data) : piece.size();
        open = true;
      }
      // owners maps each literal to the pattern that contributed it.
      ids.push_back(tier.owners[hit.literal]);
    }
    // The last line's candidates are still pending after the loop.
    if (open) finishLine();
    return OnePassOutcome::Done;
  } catch (const std::bad_alloc&) {
    return OnePassOutcome::OutOfMemory;
  }
}

bool musterAdmits(const Muster& muster, std::span<const std::uint8_t> buffer, MusterScratch& scratch) {
  const std::size_t count = muster.patterns.size();
  if (muster.tier.present) {
    if (!scanMuster(muster.tier, buffer, scratch.candidates)) return false;
    return forEachCandidate(scratch.candidates, count, [&](std::uint32_t i) {
      // Stops at the first candidate that is conclusive or matches some line.
      return isSet(muster.tier.conclusive, i) || patternMatchesSomeLine(muster.patterns[i], scratch.patterns[i], buffer);
    });
  }
  if (muster.has_union) {
    // A union that fails rules out every pattern. It proves a match only when union_exact holds;
    // otherwise each pattern is tried below.
    if (!patternMatchesSomeLine(muster.union_pattern, scratch.union_scratch, buffer)) return false;
    if (muster.union_exact) return true;
  }
  for (std::uint32_t i = 0; i < count; ++i)
    if (patternMatchesSomeLine(muster.patterns[i], scratch.patterns[i], buffer)) return true;
  return false;
}

}  // namespace sorvik
