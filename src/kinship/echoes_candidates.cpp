#include "kinship/echoes_candidates.h"

#include <algorithm>
#include <bit>
#include <functional>

#include "fingerprint/grade.h"
#include "platform/threads.h"
#include "platform/work_split.h"

namespace sorvik {
namespace {

// scorePair has no error of its own: an edge list that cannot grow is main's
// out-of-memory exit, or std::bad_alloc for a caller without it.
void testPair(EchoesPairContext& scorer, std::uint32_t lo, std::uint32_t hi) {
  static_cast<void>(scorePair(scorer, lo, hi));
}

// Pair keys, lower unit in the high half, so that key order is (lo, hi) order.
std::uint64_t pairKey(std::uint32_t lo, std::uint32_t hi) { return (std::uint64_t{lo} << 32) | hi; }

// Units that share several values meet in several runs: each pair is kept
// at its first meeting, so the pairs stay in the order the runs find them.
// A stable radix sort of the meetings by pair and one pass beat a
// node-based hash set by far; `units` bounds both halves of every pair.
// Every pass runs in shares: each share counts its digits, and scatters
// its meetings after those of the shares before it, which keeps the sort
// stable on any number of shares.
std::vector<std::uint64_t> firstMeetings(const std::vector<std::uint64_t>& met, std::size_t units) {
  struct Meeting {
    std::uint64_t pair;  // lo * units + hi: dense, so few digits
    std::uint64_t at;
  };
  constexpr unsigned kDigitBits = 11;
  constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
  const unsigned key_bits = std::bit_width(static_cast<std::uint64_t>(units) * units);
  const std::vector<std::uint64_t> bounds = splitChunks(met.size(), sizeof(Meeting), 4096);
  const std::size_t shares = bounds.size() - 1;
  auto inShares = [&](const std::function<void(std::size_t, std::size_t, std::size_t)>& body) {
    runShares(shares, [&](std::size_t share) { body(share, bounds[share], bounds[share + 1]); });
  };

  std::vector<Meeting> meetings(met.size());
  inShares([&](std::size_t, std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i)
      meetings[i] = Meeting{(met[i] >> 32) * units + static_cast<std::uint32_t>(met[i]), i};
  });
  std::vector<Meeting> spare(met.size());
  std::vector<std::size_t> starts(shares * kBuckets);  // share-major
  for (unsigned shift = 0; shift < key_bits; shift += kDigitBits) {
    std::fill(starts.begin(), starts.end(), 0);
    inShares([&](std::size_t share, std::size_t first, std::size_t last) {
      std::size_t* counts = starts.data() + share * kBuckets;
      for (std::size_t i = first; i < last; ++i) ++counts[(meetings[i].pair >> shift) & (kBuckets - 1)];
    });
    std::size_t at = 0;
    for (std::size_t b = 0; b < kBuckets; ++b)
      for (std::size_t share = 0; share < shares; ++share) {
        const std::size_t count = starts[share * kBuckets + b];
        starts[share * kBuckets + b] = at;
        at += count;
      }
    inShares([&](std::size_t share, std::size_t first, std::size_t last) {
      std::size_t* next = starts.data() + share * kBuckets;
      for (std::size_t i = first; i < last; ++i) spare[next[(meetings[i].pair >> shift) & (kBuckets - 1)]++] = meetings[i];
    });
    meetings.swap(spare);
  }
  spare = {};
  std::vector<std::uint8_t> first(met.size(), 0);
  inShares([&](std::size_t, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      if (i == 0 || meetings[i].pair != meetings[i - 1].pair) first[meetings[i].at] = 1;
  });
  meetings = {};
  std::vector<std::uint64_t> pairs;
  for (std::size_t i = 0; i < met.size(); ++i)
    if (first[i] != 0) pairs.push_back(met[i]);
  return pairs;
}

bool keyBefore(const SketchKey& a, const SketchKey& b) {
  return a.value != b.value ? a.value < b.value : a.unit < b.unit;
}

// Sorts the keys by value, then unit. A large set is cut at splitters taken
// from a sorted sample (the values are the smallest hashes of each unit, so
// their top bits say little), each share deals its keys out to the ranges
// between splitters, and the ranges are sorted side by side. No two keys are
// equal, so the order is the one a single sort gives.
void sortKeys(std::vector<SketchKey>& keys, unsigned processors) {
  constexpr std::size_t kMinKeysToSplit = std::size_t{1} << 18;
  constexpr std::size_t kRangesPerProcessor = 8;
  if (keys.size() < kMinKeysToSplit || processors < 2) {
    std::sort(keys.begin(), keys.end(), keyBefore);
    return;
  }
  const std::size_t ranges = std::size_t{processors} * kRangesPerProcessor;
  std::vector<SketchKey> splitters;
  const std::size_t step = keys.size() / (ranges * 16);
  for (std::size_t i = 0; i < ranges * 16; ++i) splitters.push_back(keys[i * step]);
  std::sort(splitters.begin(), splitters.end(), keyBefore);
  for (std::size_t r = 1; r < ranges; ++r) splitters[r - 1] = splitters[r * 16];
  splitters.resize(ranges - 1);
  auto rangeOf = [&](const SketchKey& key) {
    return static_cast<std::size_t>(std::upper_bound(splitters.begin(), splitters.end(), key, keyBefore) -
                                    splitters.begin());
  };

  const std::vector<std::uint64_t> bounds = splitChunks(keys.size(), sizeof(SketchKey), 4096, processors);
  const std::size_t shares = bounds.size() - 1;
  std::vector<std::size_t> starts(shares * ranges, 0);  // share-major
  runShares(shares, [&](std::size_t share) {
    for (std::size_t i = bounds[share]; i < bounds[share + 1]; ++i) ++starts[share * ranges + rangeOf(keys[i])];
  });
  std::vector<std::size_t> range_start(ranges + 1, 0);
  std::size_t at = 0;
  for (std::size_t r = 0; r < ranges; ++r) {
    range_start[r] = at;
    for (std::size_t share = 0; share < shares; ++share) {
      const std::size_t count = starts[share * ranges + r];
      starts[share * ranges + r] = at;
      at += count;
    }
  }
  range_start[ranges] = at;
  std::vector<SketchKey> dealt(keys.size());
  runShares(shares, [&](std::size_t share) {
    for (std::size_t i = bounds[share]; i < bounds[share + 1]; ++i) dealt[starts[share * ranges + rangeOf(keys[i])]++] = keys[i];
  });
  runQueue(ranges, processors, [&](std::size_t r) {
    std::sort(dealt.begin() + static_cast<std::ptrdiff_t>(range_start[r]),
              dealt.begin() + static_cast<std::ptrdiff_t>(range_start[r + 1]), keyBefore);
  });
  keys.swap(dealt);
}

// Scores the pairs in shares on up to `processors` threads and appends the
// edges share by share, so they come out in the pairs' order on any count.
void scorePairs(EchoesPairContext& scorer, std::span<const std::uint64_t> pairs, unsigned processors) {
  constexpr std::size_t kPairsPerShare = 8192;
  const std::size_t shares = (pairs.size() + kPairsPerShare - 1) / kPairsPerShare;
  std::vector<EdgeRow> found_before = std::move(scorer.edges);
  scorer.edges.clear();
  std::vector<std::vector<EdgeRow>> found(shares);
  runQueue(shares, processors, [&](std::size_t share) {
    EchoesPairContext local = scorer;
    const std::size_t end = std::min(pairs.size(), (share + 1) * kPairsPerShare);
    for (std::size_t i = share * kPairsPerShare; i < end; ++i)
      testPair(local, static_cast<std::uint32_t>(pairs[i] >> 32), static_cast<std::uint32_t>(pairs[i]));
    found[share] = std::move(local.edges);
  });
  scorer.edges = std::move(found_before);
  for (std::vector<EdgeRow>& edges : found) scorer.edges.insert(scorer.edges.end(), edges.begin(), edges.end());
}

template <class Record>
void candidatePairs(std::span<const Record> records, EchoesPairContext& scorer, unsigned processors) {
  std::vector<SketchKey> keys;
  for (std::size_t unit = 0; unit < records.size(); ++unit) {
    std::span<const std::uint64_t> values = records[unit].view();
    for (std::size_t k = 0; k < std::min(values.size(), kKeysPerUnit); ++k)
      keys.push_back(SketchKey{values[k], static_cast<std::uint32_t>(unit)});
  }
  sortKeys(keys, processors);

  std::vector<std::uint64_t> met;
  for (std::size_t start = 0; start < keys.size();) {
    std::size_t end = start + 1;
    while (end < keys.size() && keys[end].value == keys[start].value) ++end;
    const std::size_t taken = std::min(end - start, kUnitsPerValue);
    for (std::size_t x = start; x < start + taken; ++x) {
      for (std::size_t y = x + 1; y < start + taken; ++y) {
        std::uint32_t lo = std::min(keys[x].unit, keys[y].unit);
        std::uint32_t hi = std::max(keys[x].unit, keys[y].unit);
        if (lo != hi) met.push_back(pairKey(lo, hi));
      }
    }
    start = end;
  }
  keys = {};
  std::vector<std::uint64_t> pairs = firstMeetings(met, records.size());
  met = {};
  scorePairs(scorer, pairs, processors);
}

// Both indexes may find the same pair; the pair test is deterministic, so
// the first copy of each is as good as the other.
void dropRepeatedPairs(std::vector<EdgeRow>& edges) {
  std::stable_sort(edges.begin(), edges.end(), [](const EdgeRow& a, const EdgeRow& b) {
    return a.lo != b.lo ? a.lo < b.lo : a.hi < b.hi;
  });
  auto last = std::unique(edges.begin(), edges.end(),
                          [](const EdgeRow& a, const EdgeRow& b) { return a.lo == b.lo && a.hi == b.hi; });
  edges.erase(last, edges.end());
}

}  // namespace

void candidatePairsByBytes(std::span<const ByteSketch> sketches, EchoesPairContext& scorer, unsigned processors) {
  candidatePairs(sketches, scorer, processors);
}

void candidatePairsByShape(std::span<const Silhouette> silhouettes, EchoesPairContext& scorer,
                           unsigned processors) {
  candidatePairs(silhouettes, scorer, processors);
}

EchoEdges collectEchoEdges(const ResolvedScope& scope, const AdmissionSettings& settings) {
  return collectEchoEdges(scope, settings, processorCount());
}

EchoEdges collectEchoEdges(const ResolvedScope& scope, const AdmissionSettings& settings, unsigned processors) {
  EchoEdges out;
  out.keep = admitScopeUnits(scope, settings);
  out.candidates = static_cast<std::uint64_t>(std::count(out.keep.begin(), out.keep.end(), std::uint8_t{1}));

  EchoesPairContext scorer;
  scorer.sketches = scope.sketches;
  scorer.silhouettes = scope.silhouettes;
  scorer.max_distance = settings.max_distance;
  scorer.min_echo = settings.min_echo;
  scorer.channel = settings.channel;
  scorer.admitted = out.keep;

  const std::size_t units = scope.labels.size();
  if (settings.all_pairs) {
    for (std::size_t i = 0; i + 1 < units; ++i)
      for (std::size_t j = i + 1; j < units; ++j)
        testPair(scorer, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j));
  } else {
    switch (settings.channel) {
      case channel::kCopies:
        candidatePairsByBytes(scope.sketches, scorer, processors);
        break;
      case channel::kTwins:
      case channel::kShapes:
        candidatePairsByShape(scope.silhouettes, scorer, processors);
        break;
      case channel::kAny:
        candidatePairsByBytes(scope.sketches, scorer, processors);
        candidatePairsByShape(scope.silhouettes, scorer, processors);
        dropRepeatedPairs(scorer.edges);
        break;
      default:
        break;
    }
  }
  out.edges = std::move(scorer.edges);
  return out;
}

}  // namespace sorvik
