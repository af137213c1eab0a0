/*
 * Pins estimateEngineCost for each descriptor kind, roundCost's conversion of a double to a 32-bit
 * figure, and replacesCheapest's tie rule. Each EngineCost is a pair of figures; the second is
 * zero for automaton and literal engines and nonzero for shuffle and some bit-sliced inputs.
 */
#include "regex/vector/engine_cost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sorvik {
namespace {

struct CostCase {
  const char* what;
  CostDescriptor descriptor;
  EngineCost expected;
};

TEST(EngineCost, Figures) {
  const CostCase kCases[] = {
      {"full DFA", AutomatonCostInput{0, DfaKind::Full, false}, {19240, 0}},
      {"lazy DFA", AutomatonCostInput{0, DfaKind::Lazy, false}, {122970, 0}},
      {"NFA", AutomatonCostInput{0, DfaKind::None, false}, {866690, 0}},
      {"skip 100", AutomatonCostInput{100, DfaKind::Full, false}, {3286, 0}},
      // A skip too short to pay keeps the plain figure.
      {"skip 1", AutomatonCostInput{1, DfaKind::Full, false}, {19240, 0}},
      {"lazy, skip 100", AutomatonCostInput{100, DfaKind::Lazy, false}, {16584, 0}},
      {"line-anchored", AutomatonCostInput{0, DfaKind::Full, true}, {5741, 0}},
      {"line-anchored, skip 100", AutomatonCostInput{100, DfaKind::Full, true}, {3286, 0}},
      {"class run ranges", LiteralCostInput{LiteralVariant::ClassRunRanges}, {3090, 0}},
      {"class run table", LiteralCostInput{LiteralVariant::ClassRunTable}, {2590, 0}},
      {"one literal", LiteralCostInput{LiteralVariant::OneLiteral}, {740, 0}},
      {"literal set", LiteralCostInput{LiteralVariant::LiteralSet}, {6090, 0}},
      {"shuffle", ShuffleCostInput{4096, 16, false}, {8480, 12485}},
      {"shuffle, end rows", ShuffleCostInput{8192, 16, true}, {22660, 24969}},
      {"bit-sliced 832", BitSlicedCostInput{832, 0}, {5140, 0}},
      {"bit-sliced small", BitSlicedCostInput{100, 3}, {5140, 2616}},
      {"bit-sliced 1856", BitSlicedCostInput{1856, 1}, {16060, 872}},
  };
  for (const CostCase& c : kCases) EXPECT_EQ(estimateEngineCost(c.descriptor), c.expected) << c.what;
}

TEST(EngineCost, RoundingHalvesAwayFromZeroAndSaturates) {
  EXPECT_EQ(roundCost(2.5), 3u);
  // The largest double below 2.5 rounds down, so only exact halves go up; negatives and NaN give
  // 0, and 2^32 - 1 or more saturates.
  EXPECT_EQ(roundCost(2.4999999999999996), 2u);
  EXPECT_EQ(roundCost(0.49999999999999994), 0u);
  EXPECT_EQ(roundCost(0.0), 0u);
  EXPECT_EQ(roundCost(-3.0), 0u);
  EXPECT_EQ(roundCost(std::nan("")), 0u);
  EXPECT_EQ(roundCost(4294967294.4), 4294967294u);
  EXPECT_EQ(roundCost(4294967295.0), 0xFFFFFFFFu);
  EXPECT_EQ(roundCost(std::numeric_limits<double>::infinity()), 0xFFFFFFFFu);
  // A huge bit-sliced size saturates through estimateEngineCost too.
  EXPECT_EQ(estimateEngineCost(BitSlicedCostInput{~std::uint64_t{0}, 0}).cost, 0xFFFFFFFFu);
}

TEST(EngineCost, TiesGoToTheEarlierUnlessTheLaterSetsUpCheaper) {
  // An identical candidate does not replace the current one, so ties keep the earlier; a lower
  // second figure wins only when the first figures tie, and the first figure decides otherwise.
  EXPECT_FALSE(replacesCheapest({5140, 100}, {5140, 100}));
  EXPECT_FALSE(replacesCheapest({5140, 200}, {5140, 100}));
  EXPECT_TRUE(replacesCheapest({5140, 99}, {5140, 100}));
  EXPECT_TRUE(replacesCheapest({5139, 99999}, {5140, 0}));
  EXPECT_FALSE(replacesCheapest({5141, 0}, {5140, 99999}));
}

}  // namespace
}  // namespace sorvik
