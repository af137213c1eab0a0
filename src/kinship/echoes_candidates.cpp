#include "kinship/echoes_candidates.h"

#include <algorithm>
#include <unordered_set>

#include "fingerprint/grade.h"

namespace sorvik {
namespace {

// scorePair has no error of its own: an edge list that cannot grow is main's
// out-of-memory exit, or std::bad_alloc for a caller without it.
void testPair(EchoesPairContext& scorer, std::uint32_t lo, std::uint32_t hi) {
  static_cast<void>(scorePair(scorer, lo, hi));
}

template <class Record>
void candidatePairs(std::span<const Record> records, EchoesPairContext& scorer) {
  std::vector<SketchKey> keys;
  for (std::size_t unit = 0; unit < records.size(); ++unit) {
    std::span<const std::uint64_t> values = records[unit].view();
    for (std::size_t k = 0; k < std::min(values.size(), kKeysPerUnit); ++k)
      keys.push_back(SketchKey{values[k], static_cast<std::uint32_t>(unit)});
  }
  std::sort(keys.begin(), keys.end(), [](const SketchKey& a, const SketchKey& b) {
    return a.value != b.value ? a.value < b.value : a.unit < b.unit;
  });

  // Units that share several values meet in several runs; test them once.
  std::unordered_set<std::uint64_t> tested;
  tested.reserve(keys.size());
  for (std::size_t start = 0; start < keys.size();) {
    std::size_t end = start + 1;
    while (end < keys.size() && keys[end].value == keys[start].value) ++end;
    const std::size_t taken = std::min(end - start, kUnitsPerValue);
    for (std::size_t x = start; x < start + taken; ++x) {
      for (std::size_t y = x + 1; y < start + taken; ++y) {
        std::uint32_t lo = std::min(keys[x].unit, keys[y].unit);
        std::uint32_t hi = std::max(keys[x].unit, keys[y].unit);
        if (lo == hi) continue;
        if (!tested.insert((std::uint64_t{lo} << 32) | hi).second) continue;
        testPair(scorer, lo, hi);
      }
    }
    start = end;
  }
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

void candidatePairsByBytes(std::span<const ByteSketch> sketches, EchoesPairContext& scorer) {
  candidatePairs(sketches, scorer);
}

void candidatePairsByShape(std::span<const Silhouette> silhouettes, EchoesPairContext& scorer) {
  candidatePairs(silhouettes, scorer);
}

EchoEdges collectEchoEdges(const ResolvedScope& scope, const AdmissionSettings& settings) {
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
        candidatePairsByBytes(scope.sketches, scorer);
        break;
      case channel::kTwins:
      case channel::kShapes:
        candidatePairsByShape(scope.silhouettes, scorer);
        break;
      case channel::kAny:
        candidatePairsByBytes(scope.sketches, scorer);
        candidatePairsByShape(scope.silhouettes, scorer);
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
