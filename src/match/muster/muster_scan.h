// Which patterns of a pattern set have a literal in a buffer: one pass of
// the tier's dragnet or trawl, then the short literals one by one. Exact:
// every candidate is compared in full. No allocation, no shared writes;
// each caller brings its own bitset.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "match/vector/vector_path.h"
#include "regex/literals/muster_tier.h"

namespace sorvik {

// `out` holds at least ceil(pattern_count / 64) words. On return it holds
// always_tested plus every pattern with a literal in the haystack (all
// patterns when the scan stopped because none was left undecided); true
// when any bit is set.
bool scanMuster(const MusterTier& tier, std::span<const std::uint8_t> haystack, std::span<std::uint64_t> out);

// Runs the trawl from `state` over the bytes, marking in `out` the pattern
// of every literal that ends there; `remaining` counts unmarked patterns
// and the run stops when it reaches 0. Returns the remaining count.
std::uint64_t trawlScan(const MusterTier& tier, std::span<const std::uint8_t> bytes, std::uint32_t state,
                        std::span<std::uint64_t> out, std::uint64_t remaining);

// A literal of the tier found in a buffer: where it ends (the offset just
// past its last byte) and its index.
struct TierHit {
  std::uint64_t end = 0;
  std::uint32_t literal = 0;
};

// Appends every occurrence of every long literal of a trawl or dragnet in
// the bytes: a trawl's by end, a dragnet's by start. False when it stopped
// after about `limit` occurrences (the list is then incomplete). Throws
// std::bad_alloc when `hits` cannot grow.
bool collectTierHits(const MusterTier& tier, std::span<const std::uint8_t> bytes, std::vector<TierHit>& hits,
                     std::size_t limit);

// scanMuster with the dragnet filter as compiled for one vector path.
bool scanMusterOn(VectorPath path, const MusterTier& tier, std::span<const std::uint8_t> haystack,
                  std::span<std::uint64_t> out);

}  // namespace sorvik
