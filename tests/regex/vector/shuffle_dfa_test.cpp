/*
 * Tests shuffle tables, 16-lane transition rows indexed by byte, built from full DFAs or from
 * compact DFAs with a state partition. The file also covers the estimated share of steps that
 * reach an accepting lane under a byte distribution and the search over merged partitions. The
 * last test covers the choice of whether a shuffle filter pays in front of an engine of given
 * cost.
 */
#include "regex/vector/shuffle_dfa.h"

#include <gtest/gtest.h>

#include <cmath>

#include "regex/shuffle_test_dfas.h"
#include "regex/vector/shuffle_filter.h"

namespace sorvik {
namespace {

TEST(ShuffleDfaBuild, AcceptingStartGetsNeitherEngine) {
  // State 0 accepts and starts.
  const FullDfa dfa = testDfa({0, 1, 0, 0, 1, 1, 1, 0}, {}, {1, 0}, 0);
  EXPECT_FALSE(buildShuffleDfaFromFull(dfa));
  EXPECT_FALSE(compactDfaOf(dfa));
}

TEST(ShuffleDfaBuild, FifteenLiveStatesFitSixteenDoNot) {
  // Sixteen chain states map to lanes 0-14 plus sink lane 15; the table holds 256 rows of 16
  // lanes, 4096 bytes, and a seventeenth state has no lane.
  const std::optional<ShuffleDfa> fifteen = buildShuffleDfaFromFull(chainDfa(16));
  ASSERT_TRUE(fifteen);
  EXPECT_EQ(fifteen->sink_lane, 15);
  EXPECT_EQ(fifteen->table.size(), 4096u);
  EXPECT_FALSE(buildShuffleDfaFromFull(chainDfa(17)));
}

TEST(ShuffleDfaBuild, RowsOfAChain) {
  const std::optional<ShuffleDfa> dfa = buildShuffleDfaFromFull(chainDfa(4));
  ASSERT_TRUE(dfa);
  EXPECT_EQ(dfa->start_lane, 0);
  EXPECT_EQ(dfa->sink_lane, 3);
  EXPECT_FALSE(dfa->line_aware);
  EXPECT_TRUE(dfa->newline_resets);
  EXPECT_TRUE(dfa->window_exact);
  const std::uint8_t* a = dfa->row('a');
  const std::uint8_t* newline = dfa->row('\n');
  const std::uint8_t* other = dfa->row('z');
  // Lanes 0-2 are live, lane 3 is the sink and lanes 4-15 are unused; the lane 2 step on 'a'
  // reaches the sink.
  for (unsigned lane = 0; lane < 16; ++lane) {
    const unsigned live_a = lane + 1;
    // Live lanes step; the sink and the unused lanes keep themselves.
    EXPECT_EQ(a[lane], lane < 3 ? live_a : lane) << lane;
    EXPECT_EQ(newline[lane], lane < 3 ? 0u : lane) << lane;
    EXPECT_EQ(other[lane], lane < 3 ? 0u : lane) << lane;
  }
}

TEST(ShuffleDfaBuild, EndRowsWhenALineEndCompletesTheMatch) {
  // 'a' at a line's end: the 'a' accepts only through the end table.
  const FullDfa dfa = testDfa({0, 1, 0, 0, 0, 1, 0, 0, 2, 2, 2, 2}, {0, 2, 0, 0, 0, 2, 0, 0, 2, 2, 2, 2}, {0, 0, 1});
  const std::optional<ShuffleDfa> shuffle = buildShuffleDfaFromFull(dfa);
  ASSERT_TRUE(shuffle);
  EXPECT_TRUE(shuffle->line_aware);
  EXPECT_FALSE(shuffle->newline_resets);
  EXPECT_FALSE(shuffle->window_exact);
  // Two sets of 256 rows: rows 256 + b form the end table consulted at a line's end.
  ASSERT_EQ(shuffle->table.size(), 8192u);
  const std::uint8_t sink = shuffle->sink_lane;
  EXPECT_EQ(shuffle->row(256 + 'a')[shuffle->start_lane], sink);
  EXPECT_EQ(shuffle->row(256 + 'b')[shuffle->start_lane], shuffle->start_lane);
  EXPECT_EQ(shuffle->row(256 + '\n')[shuffle->start_lane], shuffle->start_lane);
  EXPECT_EQ(shuffle->row(256 + '\n')[sink], sink);
}

// Three states after 'a', 'b' and 'c' that behave alike, 'x' from any of
// them reaches the accepting state 4, anything else returns to 0; state 4
// goes on as the start does.
CompactDfa lookAlikes() {
  // Transitions are stored one row of class_count entries per state: state s on class c is
  // transitions[s * 5 + c], so state 1 on x, index 9, goes to 4.
  CompactDfa dfa;
  dfa.class_count = 5;  // other, a, b, c, x
  dfa.state_count = 5;
  dfa.class_map['a'] = 1;
  dfa.class_map['b'] = 2;
  dfa.class_map['c'] = 3;
  dfa.class_map['x'] = 4;
  dfa.transitions = {0, 1, 2, 3, 0, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 0};
  dfa.accepting = {0, 0, 0, 0, 1};
  return dfa;
}

struct PartitionCase {
  const char* what;
  // State index to group index; group_count must match the groups actually used.
  std::vector<std::uint8_t> groups;
  unsigned group_count;
  bool builds;
};

TEST(ShuffleDfaBuild, Partitions) {
  // Rows refuse merges that put the start with an accepting state, merge states that differ, as 0
  // and 1 do on 'x', leave a group empty or need more than 16 lanes.
  const PartitionCase kCases[] = {
      {"singletons", {0, 1, 2, 3, 4}, 5, true},
      {"alike states merged", {0, 1, 1, 1, 2}, 3, true},
      {"start group accepts", {0, 1, 1, 1, 0}, 2, false},
      {"every group accepts", {0, 0, 0, 0, 0}, 1, false},
      {"members disagree", {0, 0, 1, 1, 2}, 3, false},
      {"a group without states", {0, 1, 1, 1, 2}, 4, false},
      {"seventeen groups", {0, 1, 2, 3, 16}, 17, false},
  };
  const CompactDfa dfa = lookAlikes();
  for (const PartitionCase& c : kCases) {
    const ShuffleTable table = buildShuffleDfa(dfa, c.groups, c.group_count);
    EXPECT_EQ(table.present != 0, c.builds) << c.what;
    if (!table.present) {
      // A refused table reports no lanes.
      EXPECT_EQ(table.lane_count, 0) << c.what;
    }
  }
  CompactDfa none_accepts = dfa;
  none_accepts.accepting[4] = 0;
  EXPECT_FALSE(buildShuffleDfa(none_accepts, std::vector<std::uint8_t>{0, 1, 2, 3, 4}, 5).present);

  const ShuffleTable merged = buildShuffleDfa(dfa, std::vector<std::uint8_t>{0, 1, 1, 1, 2}, 3);
  EXPECT_EQ(merged.lane_count, 3);
  // Lanes at or above threshold accept; here the accepting state's group is 2.
  EXPECT_EQ(merged.threshold, 2);
  EXPECT_EQ(merged.row('c')[0], 1);
  EXPECT_EQ(merged.row('x')[1], 2);
  EXPECT_EQ(merged.row('x')[0], 0);
  // Lanes beyond lane_count map to 0.
  EXPECT_EQ(merged.row('x')[3], 0);  // lanes above the count
}

TEST(ShuffleDfaHitRate, Bounds) {
  ShuffleTable never;
  never.lane_count = 2;
  never.threshold = 2;
  // All other row entries stay 0, so lane 0 never leaves 0 and lane 2, the threshold, is never
  // reached.
  for (unsigned b = 0; b < 256; ++b) never.rows[b * 16 + 1] = 1;
  EXPECT_EQ(estimateShuffleDfaHitRate(never, ByteDistribution::Uniform), 0.0);

  ShuffleTable always;
  always.lane_count = 2;
  always.threshold = 1;
  for (unsigned b = 0; b < 256; ++b) always.rows[b * 16] = always.rows[b * 16 + 1] = 1;
  EXPECT_DOUBLE_EQ(estimateShuffleDfaHitRate(always, ByteDistribution::Uniform), 1.0);
  EXPECT_NEAR(estimateShuffleDfaHitRate(always, ByteDistribution::SourceText), 1.0, 1e-9);

  // Accepting on 'x' alone, back to the start on anything else: the share
  // of steps is the chance of an 'x'.
  ShuffleTable on_x;
  on_x.lane_count = 2;
  on_x.threshold = 1;
  on_x.rows['x' * 16] = on_x.rows['x' * 16 + 1] = 1;
  EXPECT_NEAR(estimateShuffleDfaHitRate(on_x, ByteDistribution::Uniform), 1.0 / 256, 1e-12);
  // SourceText weights are divided by their total 1.0000324, so 'x' counts 0.0221 of it.
  EXPECT_NEAR(estimateShuffleDfaHitRate(on_x, ByteDistribution::SourceText), 0.0221 / 1.0000324, 1e-9);
}

TEST(ShuffleDistributions, SumToOne) {
  for (ByteDistribution which : {ByteDistribution::Uniform, ByteDistribution::SourceText}) {
    double sum = 0;
    for (double w : byteDistribution(which)) sum += w;
    EXPECT_NEAR(sum, 1.0, 1e-12);
  }
  EXPECT_NEAR(byteDistribution(ByteDistribution::SourceText)[' '], 0.2 / 1.0000324, 1e-15);
}

TEST(ShuffleMergeSearch, EqualScoresKeepTheFirstFound) {
  const CompactDfa dfa = lookAlikes();
  const MergeSearchResult search = searchMergedPartitions(dfa);
  EXPECT_FALSE(search.capped);
  ASSERT_EQ(search.tables.size(), 2u);
  // Merging 1 and 2 is found before 1 and 3; both score 1/4 - 0.0004, and
  // the second splits the first's group {1, 2}.
  const ShuffleTable first = buildShuffleDfa(dfa, std::vector<std::uint8_t>{0, 1, 1, 2, 3}, 4);
  const ShuffleTable second = buildShuffleDfa(dfa, std::vector<std::uint8_t>{0, 1, 2, 1, 3}, 4);
  EXPECT_EQ(search.tables[0].rows, first.rows);
  EXPECT_EQ(search.tables[1].rows, second.rows);
}

TEST(ShuffleMergeSearch, CompactDfaUpToNinetySixStates) {
  const std::optional<CompactDfa> ninety_six = compactDfaOf(chainDfa(96));
  ASSERT_TRUE(ninety_six);
  EXPECT_EQ(ninety_six->state_count, 96);
  EXPECT_FALSE(ninety_six->newline_resets);  // the accepting state keeps itself on '\n'
  EXPECT_FALSE(compactDfaOf(chainDfa(97)));
}

TEST(ShuffleMergeSearch, StopsAtTheStepCap) {
  const std::optional<CompactDfa> chain = compactDfaOf(chainDfa(96));
  ASSERT_TRUE(chain);
  const MergeSearchResult whole = searchMergedPartitions(*chain);
  // Work may pass the cap by up to one class_count.
  EXPECT_LE(whole.work, kMergeStepCap + chain->class_count);
  // 96 states and 200 classes of random successors: merging any pair
  // drags in most states, so the default cap ends the search.
  CompactDfa tangled;
  tangled.state_count = 96;
  tangled.class_count = 200;
  tangled.accepting.assign(96, 0);
  tangled.accepting[95] = 1;
  std::uint32_t seed = 12345;
  for (unsigned k = 0; k < 96 * 200; ++k) {
    // A fixed-seed linear congruential step makes the tangled successors repeatable; only state 95
    // accepts and bytes map to classes by b % 200.
    seed = seed * 1103515245 + 12345;
    tangled.transitions.push_back(static_cast<std::uint16_t>((seed >> 16) % 96));
  }
  for (unsigned b = 0; b < 256; ++b) tangled.class_map[b] = static_cast<std::uint8_t>(b % 200);
  const MergeSearchResult tangled_search = searchMergedPartitions(tangled);
  EXPECT_TRUE(tangled_search.capped);
  EXPECT_LE(tangled_search.work, kMergeStepCap + tangled.class_count);
  // Caps of 0, 1000 and one below the uncapped work must all stop the search and report capped.
  for (std::uint64_t cap : {std::uint64_t{0}, std::uint64_t{1000}, whole.work - 1}) {
    const MergeSearchResult capped = searchMergedPartitions(*chain, cap);
    EXPECT_TRUE(capped.capped) << cap;
    EXPECT_LE(capped.work, cap + chain->class_count) << cap;
  }
}

TEST(ShuffleFilterDecision, PaysOnlyInFrontOfDearEngines) {
  const MergeSearchResult search = searchMergedPartitions(lookAlikes());
  ASSERT_FALSE(search.tables.empty());
  const std::vector<ShuffleTable> one(search.tables.begin(), search.tables.begin() + 1);
  // 3286 matches the full DFA's skip-100 cost pinned in the engine cost test.
  EXPECT_FALSE(decideShuffleFilter(one, true, 3286));  // a skipping DFA is cheaper than the filter
  const std::optional<ShuffleFilter> before_nfa = decideShuffleFilter(one, true, 866690);
  ASSERT_TRUE(before_nfa);
  EXPECT_TRUE(before_nfa->enabled);
  EXPECT_EQ(before_nfa->table_count, 1);
  EXPECT_DOUBLE_EQ(before_nfa->filter_cost, 17430.0);
  EXPECT_DOUBLE_EQ(before_nfa->block_cost, 11600.0);
  // block64 is the chance that a 64-byte block holds at least one hit.
  EXPECT_NEAR(before_nfa->block64, 1.0 - std::pow(1.0 - before_nfa->hit_rate, 64), 1e-12);
  const std::optional<ShuffleFilter> no_reset = decideShuffleFilter(one, false, 866690);
  ASSERT_TRUE(no_reset);
  // With the second argument false the filter still builds, but document_enabled stays off.
  EXPECT_FALSE(no_reset->document_enabled);
  // No tables means no filter.
  EXPECT_FALSE(decideShuffleFilter({}, true, 866690));
}

}  // namespace
}  // namespace sorvik
