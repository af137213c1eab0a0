#include "match/muster/muster_scan.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

#include "match/literals/literal_finders.h"
#include "match/literals/nibble_filters.h"

namespace sorvik {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Below this the six interleaved walks cost more than they overlap.
constexpr std::uint64_t kSegmentedBase = 378;
constexpr std::size_t kSegments = 6;

bool marked(std::span<const std::uint64_t> out, std::uint32_t pattern) {
  return (out[pattern / 64] >> (pattern % 64)) & 1;
}

// Marks the literal's pattern; false once no pattern is left undecided.
bool mark(const MusterTier& tier, std::uint32_t literal, std::span<std::uint64_t> out, std::uint64_t& remaining) {
  const std::uint32_t pattern = tier.owners[literal];
  if (marked(out, pattern)) return true;
  out[pattern / 64] |= std::uint64_t{1} << (pattern % 64);
  return --remaining != 0;
}

bool markOutputs(const MusterTier& tier, std::uint32_t state, std::span<std::uint64_t> out,
                 std::uint64_t& remaining) {
  for (std::uint32_t s = state; s != kNoTierEntry; s = tier.out_link[s])
    for (std::uint32_t literal = tier.out_head[s]; literal != kNoTierEntry; literal = tier.out_next[literal])
      if (!mark(tier, literal, out, remaining)) return false;
  return true;
}

inline std::uint32_t advance(const MusterTier& tier, std::uint32_t state, std::uint8_t byte) {
  return tier.transitions[std::uint64_t{state} * tier.class_count + tier.class_map[byte]];
}

struct DragnetSearch {
  const MusterTier* tier;
  Bytes haystack;
  std::span<std::uint64_t> out;
  std::uint64_t remaining;
  // Set: every occurrence goes here instead of marking its pattern, and
  // the scan runs to the end or until `hit_limit` occurrences are in.
  std::vector<TierHit>* hits = nullptr;
  std::size_t hit_limit = 0;
};

// Buckets up to this size are verified literal by literal.
constexpr std::ptrdiff_t kLinearBucket = 8;

// The bucket entries whose dragnet key equals `key`: for the window's first
// two bytes the two-byte literals that are those bytes, for its first three
// the longer literals that begin with them.
std::pair<const std::uint32_t*, const std::uint32_t*> keyRun(const MusterTier& tier, const std::uint32_t* first,
                                                             const std::uint32_t* last, Literal key) {
  const std::uint32_t* lo = std::partition_point(
      first, last, [&](std::uint32_t literal) { return dragnetKeyBefore(tier.literals[literal], key); });
  const std::uint32_t* hi = std::partition_point(
      lo, last, [&](std::uint32_t literal) { return !dragnetKeyBefore(key, tier.literals[literal]); });
  return {lo, hi};
}

// True once every pattern is marked, which ends the scan.
bool verifyAt(const MusterTier& tier, std::uint32_t literal, std::uint64_t at, DragnetSearch& search) {
  const Literal& bytes = tier.literals[literal];
  if (search.hits != nullptr) {
    if (bytes.size() <= search.haystack.size() - at &&
        std::memcmp(search.haystack.data() + at, bytes.data(), bytes.size()) == 0)
      search.hits->push_back(TierHit{at + bytes.size(), literal});
    return search.hits->size() >= search.hit_limit;
  }
  if (marked(search.out, tier.owners[literal]) || bytes.size() > search.haystack.size() - at) return false;
  return std::memcmp(search.haystack.data() + at, bytes.data(), bytes.size()) == 0 &&
         !mark(tier, literal, search.out, search.remaining);
}

// True once every pattern is marked, which ends the scan.
bool verifyDragnetStep(void* context, std::uint64_t p, std::uint32_t lane_bits, const DragnetLanes& lanes) {
  auto& search = *static_cast<DragnetSearch*>(context);
  const MusterTier& tier = *search.tier;
  for (; lane_bits != 0; lane_bits &= lane_bits - 1) {
    const std::uint64_t at = p + static_cast<unsigned>(__builtin_ctz(lane_bits));
    for (std::size_t g = 0; g < tier.group_count; ++g) {
      for (unsigned bits = lanes[g][at - p]; bits != 0; bits &= bits - 1) {
        const std::size_t bucket = g * 8 + static_cast<unsigned>(__builtin_ctz(bits));
        const std::uint32_t* first = tier.sorted_long.data() + tier.bucket_bounds[bucket];
        const std::uint32_t* last = tier.sorted_long.data() + tier.bucket_bounds[bucket + 1];
        // Only literals keyed by the window's first two or three bytes can
        // occur here; a full bucket is searched for those two runs.
        const std::size_t longest_key = std::min<std::uint64_t>(3, search.haystack.size() - at);
        for (std::size_t key = 2; key <= longest_key; ++key) {
          auto [lo, hi] = last - first > kLinearBucket ? keyRun(tier, first, last, search.haystack.subspan(at, key))
                                                       : std::pair{first, last};
          for (; lo != hi; ++lo)
            if (verifyAt(tier, *lo, at, search)) return true;
          if (last - first <= kLinearBucket) break;
        }
      }
    }
  }
  return false;
}

// False once every pattern is marked.
bool runDragnet(const NibbleFilters& filters, const MusterTier& tier, Bytes haystack, std::span<std::uint64_t> out,
                std::uint64_t& remaining, std::vector<TierHit>* hits = nullptr, std::size_t hit_limit = 0) {
  std::uint64_t p = 0;
  DragnetSearch search{&tier, haystack, out, remaining, hits, hit_limit};
  bool done = filters.dragnet_scan(tier.masks.data(), tier.group_count, haystack.data(), haystack.size(), p,
                                         verifyDragnetStep, &search);
  // The positions too near the end for a whole step, one at a time (a
  // short line is all such positions). A third byte past the end agrees
  // with every bucket; verification checks the literal fits.
  for (; !done && p + 1 < haystack.size(); ++p) {
    DragnetLanes lanes;
    std::uint8_t any = 0;
    const std::uint8_t h0 = haystack[p], h1 = haystack[p + 1];
    for (std::size_t g = 0; g < tier.group_count; ++g) {
      const auto* t = tier.masks.data() + g * 6;
      std::uint8_t bits = t[0][h0 & 15] & t[1][h0 >> 4] & t[2][h1 & 15] & t[3][h1 >> 4];
      if (p + 2 < haystack.size()) bits &= t[4][haystack[p + 2] & 15] & t[5][haystack[p + 2] >> 4];
      lanes[g][0] = bits;
      any |= bits;
    }
    if (any != 0) done = verifyDragnetStep(&search, p, 1, lanes);
  }
  remaining = search.remaining;
  return !done;
}

// Six walks over overlapping sixths, one byte of each per step, so six
// table lookups are in flight at once; the overlap of u - 1 bytes lets
// every literal end inside the segment it starts in.
struct TrawlSegments {
  std::array<std::uint64_t, kSegments> begin{}, end{};
  std::uint64_t shortest = 0;  // steps every walk takes together
  std::array<std::uint32_t, kSegments> state{};
};

TrawlSegments trawlSegments(const MusterTier& tier, std::uint64_t size) {
  TrawlSegments segments;
  const std::uint64_t t = (size + kSegments - 1) / kSegments;
  segments.shortest = size;
  for (std::size_t j = 0; j < kSegments; ++j) {
    segments.begin[j] = std::min<std::uint64_t>(j * t, size);
    segments.end[j] = std::min<std::uint64_t>(j * t + t + tier.longest - 1, size);
    segments.shortest = std::min(segments.shortest, segments.end[j] - segments.begin[j]);
  }
  return segments;
}

// The steps the six walks take together; `report` (segment, state, end
// offset) hears every reporting state and stops the walks by answering
// false. False when stopped.
template <class Report>
bool walkTogether(const MusterTier& tier, const std::uint8_t* data, TrawlSegments& segments, Report report) {
  auto& state = segments.state;
  for (std::uint64_t step = 0; step < segments.shortest; ++step) {
    std::uint8_t reporting = 0;
    for (std::size_t j = 0; j < kSegments; ++j) {
      state[j] = advance(tier, state[j], data[segments.begin[j] + step]);
      reporting |= tier.terminal[state[j]];
    }
    if (reporting == 0) continue;
    for (std::size_t j = 0; j < kSegments; ++j)
      if (tier.terminal[state[j]] && !report(j, state[j], segments.begin[j] + step + 1)) return false;
  }
  return true;
}

std::uint64_t runTrawlSegmented(const MusterTier& tier, Bytes haystack, std::span<std::uint64_t> out,
                                std::uint64_t remaining) {
  TrawlSegments segments = trawlSegments(tier, haystack.size());
  if (!walkTogether(tier, haystack.data(), segments, [&](std::size_t, std::uint32_t state, std::uint64_t) {
        return markOutputs(tier, state, out, remaining);
      }))
    return 0;
  for (std::size_t j = 0; j < kSegments && remaining != 0; ++j) {
    const std::uint64_t from = segments.begin[j] + segments.shortest;
    remaining = trawlScan(tier, haystack.subspan(from, segments.end[j] - from), segments.state[j], out, remaining);
  }
  return remaining;
}

bool anyBit(std::span<const std::uint64_t> words) {
  return std::any_of(words.begin(), words.end(), [](std::uint64_t w) { return w != 0; });
}

bool scanWith(const NibbleFilters& filters, const MusterTier& tier, Bytes haystack, std::span<std::uint64_t> out) {
  const std::size_t words = tier.always_tested.size();
  assert(out.size() >= words);
  std::copy(tier.always_tested.begin(), tier.always_tested.end(), out.begin());
  std::span<std::uint64_t> bits = out.first(words);
  if (!tier.present) return anyBit(bits);
  std::uint64_t remaining = tier.literal_patterns;
  if (remaining != 0 && tier.is_dragnet && !runDragnet(filters, tier, haystack, bits, remaining)) remaining = 0;
  if (remaining != 0 && tier.is_trawl && !haystack.empty()) {
    if (haystack.size() < kSegments * tier.longest + kSegmentedBase)
      remaining = trawlScan(tier, haystack, 0, bits, remaining);
    else
      remaining = runTrawlSegmented(tier, haystack, bits, remaining);
  }
  for (std::size_t i = 0; i < tier.short_literals.size() && remaining != 0; ++i) {
    const std::uint32_t literal = tier.short_literals[i];
    if (marked(bits, tier.owners[literal])) continue;
    if (findLiteral(haystack, 0, tier.literals[literal]) && !mark(tier, literal, bits, remaining)) remaining = 0;
  }
  return anyBit(bits);
}

}  // namespace

std::uint64_t trawlScan(const MusterTier& tier, Bytes bytes, std::uint32_t state, std::span<std::uint64_t> out,
                        std::uint64_t remaining) {
  if (remaining == 0) return 0;
  for (std::uint8_t byte : bytes) {
    state = advance(tier, state, byte);
    if (tier.terminal[state] && !markOutputs(tier, state, out, remaining)) return 0;
  }
  return remaining;
}

namespace {

// False once `hits` holds `limit` entries.
bool pushOutputs(const MusterTier& tier, std::uint32_t state, std::uint64_t end, std::vector<TierHit>& hits,
                 std::size_t limit) {
  for (std::uint32_t s = state; s != kNoTierEntry; s = tier.out_link[s])
    for (std::uint32_t literal = tier.out_head[s]; literal != kNoTierEntry; literal = tier.out_next[literal])
      hits.push_back(TierHit{end, literal});
  return hits.size() < limit;
}

// The walk from `state` over bytes [from, to) of `data`; false once `hits`
// holds `limit` entries.
bool walkTrawlHits(const MusterTier& tier, const std::uint8_t* data, std::uint64_t from, std::uint64_t to,
                   std::uint32_t state, std::vector<TierHit>& hits, std::size_t limit) {
  for (std::uint64_t i = from; i < to; ++i) {
    state = advance(tier, state, data[i]);
    if (tier.terminal[state] && !pushOutputs(tier, state, i + 1, hits, limit)) return false;
  }
  return true;
}

bool endsBefore(const TierHit& a, const TierHit& b) { return a.end < b.end; }

}  // namespace

bool collectTierHits(const MusterTier& tier, Bytes bytes, std::vector<TierHit>& hits, std::size_t limit) {
  if (tier.is_dragnet) {
    std::uint64_t remaining = 0;
    return runDragnet(activeNibbleFilters(), tier, bytes, {}, remaining, &hits, hits.size() + limit);
  }
  const std::uint64_t size = bytes.size();
  const std::uint8_t* data = bytes.data();
  if (size < kSegments * tier.longest + kSegmentedBase) return walkTrawlHits(tier, data, 0, size, 0, hits, hits.size() + limit);
  // Six interleaved walks, as runTrawlSegmented; each keeps the literals
  // that start in its own sixth, and the lists are merged by end. Each may
  // gather a sixth of the limit.
  const std::size_t share = std::max<std::size_t>(limit / kSegments, 1);
  TrawlSegments segments = trawlSegments(tier, size);
  std::array<std::vector<TierHit>, kSegments> found;
  if (!walkTogether(tier, data, segments, [&](std::size_t j, std::uint32_t state, std::uint64_t end) {
        return pushOutputs(tier, state, end, found[j], share);
      }))
    return false;
  const std::size_t first = hits.size();
  for (std::size_t j = 0; j < kSegments; ++j) {
    if (!walkTrawlHits(tier, data, segments.begin[j] + segments.shortest, segments.end[j], segments.state[j], found[j],
                       share))
      return false;
    const std::uint64_t next = j + 1 < kSegments ? segments.begin[j + 1] : size;
    const std::size_t merged = hits.size();
    for (const TierHit& hit : found[j])
      if (hit.end - tier.literals[hit.literal].size() < next) hits.push_back(hit);
    std::inplace_merge(hits.begin() + static_cast<std::ptrdiff_t>(first), hits.begin() + static_cast<std::ptrdiff_t>(merged),
                       hits.end(), endsBefore);
  }
  return true;
}

bool scanMuster(const MusterTier& tier, Bytes haystack, std::span<std::uint64_t> out) {
  return scanWith(activeNibbleFilters(), tier, haystack, out);
}

bool scanMusterOn(VectorPath path, const MusterTier& tier, Bytes haystack, std::span<std::uint64_t> out) {
  return scanWith(nibbleFilters(path), tier, haystack, out);
}

}  // namespace sorvik
