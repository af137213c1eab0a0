// Candidate pairs, families and distinct units of `echoes` over hand-made
// fingerprints, where every distance is known in advance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kinship/echoes_candidates.h"
#include "kinship/echoes_shapes.h"
#include "fingerprint/grade.h"

namespace sorvik {
namespace {

// Fills the first values.size() slots and sets count to match; the list must fit the record. Every
// caller here passes ascending values, so the first slots hold the smallest ones.
template <class Record>
Record recordOf(std::vector<std::uint64_t> values) {
  Record record;
  for (std::size_t k = 0; k < values.size(); ++k) record.values[k] = values[k];
  record.count = static_cast<std::uint16_t>(values.size());
  return record;
}

// Inclusive at both ends: range(1, 20) holds 20 values.
std::vector<std::uint64_t> range(std::uint64_t first, std::uint64_t last) {
  std::vector<std::uint64_t> values(last - first + 1);
  std::iota(values.begin(), values.end(), first);
  return values;
}

std::vector<std::uint64_t> joined(std::vector<std::uint64_t> a, const std::vector<std::uint64_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Takes the pair first for readability but stores the scores first, as EdgeRow orders its fields.
// Callers pass lo below hi.
EdgeRow edge(std::uint32_t lo, std::uint32_t hi, double score, double bytes = 0.0, double shape = 0.0) {
  return EdgeRow{score, bytes, shape, lo, hi};
}

// Labels "u00", "u01", ... so that label order is index order.
struct Units {
  // Indexes below 10 get a leading zero, so labels sort in index order up to 99. Every unit starts
  // admitted, and each test fills lines, sketches and silhouettes itself.
  explicit Units(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) names.push_back((i < 10 ? "u0" : "u") + std::to_string(i));
    views.assign(names.begin(), names.end());
    keep.assign(n, 1);
  }
  UnitTables tables() const { return UnitTables{views, lines, sketches, silhouettes}; }
  std::vector<std::string> names;
  std::vector<std::string_view> views;
  std::vector<std::uint32_t> lines;
  std::vector<ByteSketch> sketches;
  std::vector<Silhouette> silhouettes;
  std::vector<std::uint8_t> keep;
};

// Candidate-search scorer on the copies channel. Its threshold is 0.25 unless given, and it admits
// the units that keep marks.
EchoesPairContext copiesScorer(const Units& units, double max_distance = 0.25) {
  EchoesPairContext scorer;
  scorer.sketches = units.sketches;
  scorer.silhouettes = units.silhouettes;
  scorer.max_distance = max_distance;
  scorer.channel = channel::kCopies;
  scorer.admitted = units.keep;
  return scorer;
}

// All 100 units share one value. Only the first 64 units of that run are paired: 64·63/2 = 2016
// pairs, none with an index of 64 or more.
TEST(EchoCandidates, ValueSharedByManyPairsOnlyTheLowest64) {
  Units units(100);
  for (int i = 0; i < 100; ++i) units.sketches.push_back(recordOf<ByteSketch>({7}));
  EchoesPairContext scorer = copiesScorer(units);
  candidatePairsByBytes(units.sketches, scorer);
  EXPECT_EQ(scorer.edges.size(), 64u * 63u / 2u);
  for (const EdgeRow& e : scorer.edges) EXPECT_LT(e.hi, 64u);
}

// Units 0 and 1 share all 40 values, so they meet through each of their 16 keys, yet one edge
// results. The empty third unit meets nothing.
TEST(EchoCandidates, PairSharingEveryKeyIsTestedOnce) {
  Units units(3);
  units.sketches = {recordOf<ByteSketch>(range(1, 40)), recordOf<ByteSketch>(range(1, 40)),
                    ByteSketch{}};
  EchoesPairContext scorer = copiesScorer(units);
  candidatePairsByBytes(units.sketches, scorer);
  ASSERT_EQ(scorer.edges.size(), 1u);
  EXPECT_EQ(scorer.edges[0].lo, 0u);
  EXPECT_EQ(scorer.edges[0].hi, 1u);
}

// Two empty sketches would score distance 0, but with no values they share no key, so they are
// never proposed.
TEST(EchoCandidates, EmptySketchesNeverMeet) {
  Units units(2);
  units.sketches = {ByteSketch{}, ByteSketch{}};  // at distance 0 from each other
  EchoesPairContext scorer = copiesScorer(units);
  candidatePairsByBytes(units.sketches, scorer);
  EXPECT_TRUE(scorer.edges.empty());
}

TEST(EchoCandidates, OnlyTheSixteenSmallestValuesAreKeys) {
  // Shared values 17..40 lie past both units' 16 smallest keys.
  Units units(2);
  // Unit 0's keys are 100..115 and unit 1's are 200..215. The shared 1000..1023 come later, so
  // even a threshold of 1.0 proposes nothing.
  units.sketches = {recordOf<ByteSketch>(joined(range(100, 115), range(1000, 1023))),
                    recordOf<ByteSketch>(joined(range(200, 215), range(1000, 1023)))};
  EchoesPairContext scorer = copiesScorer(units, 1.0);
  candidatePairsByBytes(units.sketches, scorer);
  EXPECT_TRUE(scorer.edges.empty());
}

// A scope over the units' tables for collectEchoEdges.
ResolvedScope scopeOf(const Units& units) {
  ResolvedScope scope;
  scope.labels = units.views;
  scope.paths = units.views;
  scope.sketches = units.sketches;
  scope.silhouettes = units.silhouettes;
  return scope;
}

// Many units drawing from few values: runs of up to 64 units per value, the
// same pair meeting through many values, and thousands of distinct pairs.
Units crowdedUnits(std::size_t n, unsigned seed) {
  // Each unit draws 20 distinct values from 1..300 and keeps them sorted. With 2000 units, a value
  // is drawn by about 2000·20/300 ≈ 133 units, well past the 64-unit run cap. The fixed seed makes
  // every run the same.
  Units units(n);
  std::mt19937 rng(seed);
  for (std::size_t u = 0; u < n; ++u) {
    std::vector<std::uint64_t> values;
    while (values.size() < 20) {
      std::uint64_t v = 1 + rng() % 300;
      if (std::find(values.begin(), values.end(), v) == values.end()) values.push_back(v);
    }
    std::sort(values.begin(), values.end());
    units.sketches.push_back(recordOf<ByteSketch>(values));
  }
  return units;
}

TEST(EchoCandidates, EachPairOnceInTheOrderOfItsFirstMeeting) {
  Units units = crowdedUnits(2000, 11);
  // The pairs as the runs of shared values meet them, first meetings kept.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> keys;
  // The test rebuilds the expected order itself. Only each unit's first kKeysPerUnit values, its
  // smallest, become keys. Sorting (value, unit) pairs groups units by value, ascending by index
  // within a value.
  for (std::uint32_t u = 0; u < units.sketches.size(); ++u)
    for (std::size_t k = 0; k < kKeysPerUnit; ++k) keys.emplace_back(units.sketches[u].values[k], u);
  std::sort(keys.begin(), keys.end());
  std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
  for (std::size_t start = 0; start < keys.size();) {
    std::size_t end = start;
    while (end < keys.size() && keys[end].first == keys[start].first) ++end;
    // Each run is cut to its first kUnitsPerValue units. Pairs come out lower index first, and a
    // pair already met through an earlier value is not listed again.
    for (std::size_t x = start; x < std::min(end, start + kUnitsPerValue); ++x)
      for (std::size_t y = x + 1; y < std::min(end, start + kUnitsPerValue); ++y)
        if (seen.emplace(keys[x].second, keys[y].second).second) expected.emplace_back(keys[x].second, keys[y].second);
    start = end;
  }
  ASSERT_GT(expected.size(), 20000u);  // several shares of pairs

  EchoesPairContext scorer = copiesScorer(units, 1.0);  // every candidate is an edge
  // The last argument is the processor count. With 4, the edges must still come out in the order
  // of the serial rebuild above.
  candidatePairsByBytes(units.sketches, scorer, 4);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
  for (const EdgeRow& e : scorer.edges) found.emplace_back(e.lo, e.hi);
  EXPECT_EQ(found, expected);
}

TEST(EchoCandidates, SameEdgesInTheSameOrderOnOneAndOnEightProcessors) {
  Units units = crowdedUnits(3000, 5);
  for (std::uint8_t channel : {channel::kCopies, channel::kAny}) {
    units.silhouettes.clear();
    // For kAny each silhouette is its sketch minus the two smallest values, so the structure index
    // proposes pairs the byte keys may not. For both channels, 1 and 8 processors must give
    // identical lo, hi and score, in the same order.
    if (channel == channel::kAny)
      for (const ByteSketch& s : units.sketches) units.silhouettes.push_back(recordOf<Silhouette>(
          std::vector<std::uint64_t>(s.values.begin() + 2, s.values.begin() + s.count)));
    ResolvedScope scope = scopeOf(units);
    AdmissionSettings settings;
    settings.channel = channel;
    // A loose threshold keeps most candidates as edges, so the comparison covers many rows.
    settings.max_distance = 0.9;
    std::vector<EdgeRow> one = collectEchoEdges(scope, settings, 1).edges;
    std::vector<EdgeRow> eight = collectEchoEdges(scope, settings, 8).edges;
    ASSERT_GT(one.size(), 8192u);  // more than one share of pairs
    ASSERT_EQ(one.size(), eight.size());
    for (std::size_t i = 0; i < one.size(); ++i) {
      ASSERT_EQ(one[i].lo, eight[i].lo) << i;
      ASSERT_EQ(one[i].hi, eight[i].hi) << i;
      ASSERT_EQ(one[i].score, eight[i].score) << i;
    }
  }
}

// Enough keys that several processors sort them in ranges cut at sampled
// splitters; units that share a value fall on both sides of a splitter.
TEST(EchoCandidates, KeysSortedInRangesGiveTheEdgesOfOneSort) {
  // 20000 units with 16 keys each give 320000 keys to sort.
  Units units = crowdedUnits(20000, 3);
  EchoesPairContext one = copiesScorer(units, 1.0);  // every candidate is an edge
  EchoesPairContext eight = copiesScorer(units, 1.0);
  candidatePairsByBytes(units.sketches, one, 1);
  candidatePairsByBytes(units.sketches, eight, 8);
  ASSERT_GT(one.edges.size(), 0u);
  ASSERT_EQ(one.edges.size(), eight.edges.size());
  for (std::size_t i = 0; i < one.edges.size(); ++i) {
    ASSERT_EQ(one.edges[i].lo, eight.edges[i].lo) << i;
    ASSERT_EQ(one.edges[i].hi, eight.edges[i].hi) << i;
  }
}

TEST(EchoCandidates, DistanceAtTheThresholdIsAnEdge) {
  Units units(2);
  // 15 of the 20 smallest values shared: distance 0.25 exactly.
  units.sketches = {recordOf<ByteSketch>(range(1, 20)), recordOf<ByteSketch>(joined(range(1, 15), range(21, 25)))};
  AdmissionSettings settings;
  settings.channel = channel::kCopies;
  EchoEdges edges = collectEchoEdges(scopeOf(units), settings);
  EXPECT_EQ(edges.candidates, 2u);
  ASSERT_EQ(edges.edges.size(), 1u);
  // The 20 smallest values of the union are 1..20; unit 1 has 1..15 of them, giving 1 - 15/20 =
  // 0.25. Kept at the default threshold, so the comparison is inclusive.
  EXPECT_EQ(edges.edges[0].score, 0.25);
  // Copies measures no structure, so the shape distance is NaN.
  EXPECT_TRUE(std::isnan(edges.edges[0].shape_distance));
}

// Units 0 and 1 match in both bytes and silhouettes, so both indexes propose the pair, yet it is
// reported once, at 0.0. Unit 2 shares nothing with either.
TEST(EchoCandidates, AnyFindsAPairThroughBothIndexesOnce) {
  Units units(3);
  units.sketches = {recordOf<ByteSketch>(range(1, 30)), recordOf<ByteSketch>(range(1, 30)),
                    recordOf<ByteSketch>(range(500, 530))};
  units.silhouettes = {recordOf<Silhouette>(range(1, 30)), recordOf<Silhouette>(range(1, 30)),
                       recordOf<Silhouette>(range(900, 930))};
  AdmissionSettings settings;
  settings.channel = channel::kAny;
  EchoEdges edges = collectEchoEdges(scopeOf(units), settings);
  ASSERT_EQ(edges.edges.size(), 1u);
  EXPECT_EQ(edges.edges[0].score, 0.0);
}

// The keys 1..16 and 50..65 never meet. The 36 smallest values of the union are 1..16, 50..65 and
// 100..103, and only the last 4 are shared, so the distance is 1 - 4/36 ≈ 0.89. Only all_pairs,
// which tests every pair, finds it.
TEST(EchoCandidates, AllPairsTestsPairsThatShareNoValue) {
  Units units(2);
  // No key in common, yet 4 of the 36 smallest values shared.
  units.sketches = {recordOf<ByteSketch>(joined(range(1, 16), range(100, 119))),
                    recordOf<ByteSketch>(joined(range(50, 65), range(100, 119)))};
  AdmissionSettings settings;
  settings.channel = channel::kCopies;
  settings.max_distance = 1.0;
  EXPECT_TRUE(collectEchoEdges(scopeOf(units), settings).edges.empty());
  settings.all_pairs = true;
  EXPECT_EQ(collectEchoEdges(scopeOf(units), settings).edges.size(), 1u);
}

// Eight values fall below the default mass floor, so the units are dropped before candidate search
// and candidates stays 0. Setting min_mass to 8 admits them.
TEST(EchoCandidates, UnitsBelowTheMassFloorAreNotCandidates) {
  Units units(2);
  units.sketches = {recordOf<ByteSketch>(range(1, 8)), recordOf<ByteSketch>(range(1, 8))};
  AdmissionSettings settings;
  settings.channel = channel::kCopies;
  EchoEdges edges = collectEchoEdges(scopeOf(units), settings);
  EXPECT_EQ(edges.candidates, 0u);
  EXPECT_TRUE(edges.edges.empty());
  settings.min_mass = 8;
  EXPECT_EQ(collectEchoEdges(scopeOf(units), settings).edges.size(), 1u);
}

// Copies sorts ascending by score and breaks ties by labels, so (1,2) "u01" comes before (2,3)
// "u02". Twins puts the highest score first, while equal scores still go by label, leaving (2,3)
// last.
TEST(EchoPairs, SortedByScoreThenLabels) {
  Units units(4);
  std::vector<EdgeRow> edges = {edge(2, 3, 0.1), edge(0, 3, 0.2), edge(1, 2, 0.1), edge(0, 1, 0.3)};
  sortEchoPairs(edges, units.views, channel::kCopies);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> order;
  for (const EdgeRow& e : edges) order.emplace_back(e.lo, e.hi);
  EXPECT_EQ(order, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 2}, {2, 3}, {0, 3}, {0, 1}}));
  sortEchoPairs(edges, units.views, channel::kTwins);  // echoes: higher first
  EXPECT_EQ(edges.front().score, 0.3);
  EXPECT_EQ(edges.back().lo, 2u);
}

// The edges 0-1 and 1-2 join three units into one family. Score, bytes and structure each take the
// weakest value over the family's edges, even from different edges: score 0.20 from 1-2, structure
// 0.5 from 0-1. For twins the weakest score is the lowest echo. The last argument is the minimum
// family size, so 4 drops this family.
TEST(EchoFamilies, ChainClosesIntoOneFamilyDescribedByItsWeakestLink) {
  Units units(4);
  units.sketches.resize(4);
  units.silhouettes.resize(4);
  std::vector<EdgeRow> edges = {edge(0, 1, 0.10, 0.10, 0.5), edge(1, 2, 0.20, 0.20, 0.3)};
  auto families = buildEchoFamilies(edges, 4, units.tables(), channel::kCopies, 2);
  ASSERT_EQ(families.size(), 1u);
  EXPECT_EQ(families[0].members, (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(families[0].size, 3u);
  EXPECT_EQ(families[0].score, 0.20);
  EXPECT_EQ(families[0].bytes, 0.20);
  EXPECT_EQ(families[0].structure, 0.5);
  EXPECT_EQ(families[0].repeated_lines, 0u);

  auto twins = buildEchoFamilies({{edge(0, 1, 0.40), edge(1, 2, 0.20)}}, 4, units.tables(), channel::kTwins, 2);
  ASSERT_EQ(twins.size(), 1u);
  EXPECT_EQ(twins[0].score, 0.20);
  EXPECT_TRUE(buildEchoFamilies(edges, 4, units.tables(), channel::kCopies, 4).empty());
}

// Repeated lines are (size - 1) times the smallest known member line count: {0,1,2} gives 2·12 =
// 24 and {3,4} gives 10. In {5,6}, unit 6 has no count, so it gives 1·3 = 3. Families come out in
// descending order of repeated lines.
TEST(EchoFamilies, RepeatedLinesSizeAndLabelOrder) {
  Units units(7);
  units.lines = {40, 12, 15, 10, 10, 3};  // unit 6 has no line count
  std::vector<EdgeRow> edges = {edge(5, 6, 0.0), edge(3, 4, 0.0), edge(0, 1, 0.0), edge(1, 2, 0.0)};
  auto families = buildEchoFamilies(edges, 7, units.tables(), channel::kShapes, 2);
  ASSERT_EQ(families.size(), 3u);
  EXPECT_EQ(families[0].repeated_lines, 24u);  // (3 - 1) × 12
  EXPECT_EQ(families[1].repeated_lines, 10u);
  EXPECT_EQ(families[2].repeated_lines, 3u);
  EXPECT_TRUE(std::isnan(families[0].bytes));  // no byte-sketch table
  EXPECT_TRUE(std::isnan(families[0].structure));

  // Equal lines and size: the first member's label decides.
  units.lines = {5, 5, 5, 5};
  // {2,3} and {0,1} tie on lines and size, so the family holding "u00" comes first.
  auto tied = buildEchoFamilies({{edge(2, 3, 0.0), edge(0, 1, 0.0)}}, 4, units.tables(), channel::kShapes, 2);
  ASSERT_EQ(tied.size(), 2u);
  EXPECT_EQ(tied[0].members.front(), 0u);
}

TEST(EchoFamilies, MembersOrderedByLabel) {
  Units units(3);
  units.names = {"src/b.c", "src/a.c2", "src/a.c"};
  units.views.assign(units.names.begin(), units.names.end());
  auto families = buildEchoFamilies({{edge(0, 1, 0.0), edge(0, 2, 0.0)}}, 3, units.tables(), channel::kCopies, 2);
  ASSERT_EQ(families.size(), 1u);
  // Members sort by label: "src/a.c" before "src/a.c2" before "src/b.c", which is indexes 2, 1, 0.
  EXPECT_EQ(families[0].members, (std::vector<std::uint32_t>{2, 1, 0}));
}

TEST(EchoDistinct, LoneUnitHasNoNearestMiss) {
  Units units(2);
  units.sketches = {recordOf<ByteSketch>(range(1, 20)), recordOf<ByteSketch>(range(1, 20))};
  units.keep = {1, 0};
  // Unit 1 is not admitted, so unit 0 has no one to compare with despite the identical sketch.
  // Without a match, both distances read 1.0. The last argument is the processor count.
  auto distinct = findDistinctUnits({}, units.keep, units.tables(), 1);
  ASSERT_EQ(distinct.size(), 1u);
  EXPECT_FALSE(distinct[0].found);
  EXPECT_EQ(distinct[0].bytes, 1.0);
  EXPECT_EQ(distinct[0].structure, 1.0);
}

TEST(EchoDistinct, UnitsWithAnEdgeAreNotDistinct) {
  Units units(3);
  units.sketches = {recordOf<ByteSketch>(range(1, 20)), recordOf<ByteSketch>(range(1, 20)),
                    recordOf<ByteSketch>(range(5, 24))};
  std::vector<EdgeRow> edges = {edge(0, 1, 0.0)};
  // Units 0 and 1 share an edge and drop out. Unit 2 (5..24) shares 16 of the union's 20 smallest
  // values (1..20) with either of them, so its distance is 1 - 16/20 = 0.2 from both.
  auto distinct = findDistinctUnits(edges, units.keep, units.tables(), 1);
  ASSERT_EQ(distinct.size(), 1u);
  EXPECT_EQ(distinct[0].unit, 2u);
  EXPECT_TRUE(distinct[0].found);
  EXPECT_EQ(distinct[0].nearest, 0u);  // ties on bytes go to the lower index
  EXPECT_DOUBLE_EQ(distinct[0].bytes, 0.2);
  // The silhouettes table is empty, so structure stays NaN.
  EXPECT_TRUE(std::isnan(distinct[0].structure));
}

TEST(EchoDistinct, StructureTiesBrokenByBytesThenLabel) {
  Units units(4);
  units.names = {"u", "z", "b", "a"};
  units.views.assign(units.names.begin(), units.names.end());
  Silhouette shape = recordOf<Silhouette>(range(1, 20));
  units.silhouettes = {shape, shape, shape, shape};
  units.sketches = {recordOf<ByteSketch>(range(1, 20)), recordOf<ByteSketch>(joined(range(1, 18), {90, 91})),
                    recordOf<ByteSketch>(joined(range(1, 10), range(60, 69))),
                    recordOf<ByteSketch>(joined(range(1, 10), range(70, 79)))};
  // Every silhouette is equal, so bytes decide. Unit 1 shares 18 of 20 values (distance 0.1),
  // while units 2 and 3 share 10 of 20 (distance 0.5).
  NearestMiss miss = findNearestMiss(units.tables(), units.keep, 0);
  EXPECT_EQ(miss.nearest, 1u);  // same structure, closest bytes
  units.sketches[1] = units.sketches[2];
  miss = findNearestMiss(units.tables(), units.keep, 0);
  EXPECT_EQ(miss.nearest, 3u);  // same structure and bytes: "a" before "b" and "z"
  EXPECT_EQ(miss.structure, 0.0);
  EXPECT_EQ(miss.bytes, 0.5);
}

TEST(EchoDistinct, MostIsolatedFirst) {
  Units units(3);
  units.silhouettes = {recordOf<Silhouette>(range(1, 20)), recordOf<Silhouette>(range(6, 25)),
                       recordOf<Silhouette>(range(19, 38))};
  // Distinct units are listed most isolated first, with ties broken by label. No sketches are
  // given, so bytes is NaN.
  auto distinct = findDistinctUnits({}, units.keep, units.tables(), 1);
  ASSERT_EQ(distinct.size(), 3u);
  EXPECT_EQ(distinct[0].unit, 2u);  // 0.9 from its nearest
  EXPECT_TRUE(std::isnan(distinct[0].bytes));
  EXPECT_EQ(distinct[1].unit, 0u);  // 0.25, tied with unit 1 and first by label
  EXPECT_EQ(distinct[2].unit, 1u);
}

TEST(EchoDistinct, WorkerSplit) {
  struct Case {
    std::size_t distinct, units;
    unsigned processors;
    unsigned workers;
    std::size_t share;
  };
  // Cases traced: 300 of 300 units on 8 processors gives 8 workers with shares of ceil(300/8) =
  // 38. 17 of 4000 gives at most 16 workers, even on 32 processors. 200 of 300 on 8 processors,
  // and 1 of 100000, stay on one worker holding every unit.
  for (const Case& c : {Case{300, 300, 8, 8, 38}, Case{17, 4000, 16, 16, 2}, Case{17, 4000, 32, 16, 2},
                        Case{200, 300, 8, 1, 200}, Case{1, 100000, 8, 1, 1}, Case{300, 300, 1, 1, 300}}) {
    NearestMissSplit split = splitNearestMiss(c.distinct, c.units, c.processors);
    EXPECT_EQ(split.workers, c.workers) << c.distinct << " of " << c.units;
    EXPECT_EQ(split.share, c.share) << c.distinct << " of " << c.units;
  }
}

TEST(EchoDistinct, ThreadsGiveTheSerialAnswer) {
  Units units(400);
  std::mt19937_64 random(12);
  // Random sketches keep each value with chance 1/5 and silhouettes with chance 1/9. Sketches are
  // trimmed to the sketch capacity. Units, nearest misses and structure distances must match the
  // serial run for 2, 8 and 64 processors.
  for (int i = 0; i < 400; ++i) {
    std::vector<std::uint64_t> bytes, shape;
    for (std::uint64_t v = 1; v < 400; ++v) {
      if (random() % 5 == 0) bytes.push_back(v);
      if (random() % 9 == 0) shape.push_back(v);
    }
    bytes.resize(std::min<std::size_t>(bytes.size(), kByteSketchValues));
    units.sketches.push_back(recordOf<ByteSketch>(bytes));
    units.silhouettes.push_back(recordOf<Silhouette>(shape));
  }
  auto serial = findDistinctUnits({}, units.keep, units.tables(), 1);
  for (unsigned processors : {2u, 8u, 64u}) {
    auto parallel = findDistinctUnits({}, units.keep, units.tables(), processors);
    ASSERT_EQ(parallel.size(), serial.size());
    for (std::size_t k = 0; k < serial.size(); ++k) {
      EXPECT_EQ(parallel[k].unit, serial[k].unit);
      EXPECT_EQ(parallel[k].nearest, serial[k].nearest);
      EXPECT_EQ(parallel[k].structure, serial[k].structure);
    }
  }
}

}  // namespace
}  // namespace sorvik
