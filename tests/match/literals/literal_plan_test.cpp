/*
 * Pins the byte model tables to fixed values and checks how a needle's rare pair and its plan are
 * chosen. Ranks must follow from byteFrequency by formula, classes are checked by sample bytes and
 * by counts, and pairAdjustment by sample rows and an upper bound. chooseRarePair is checked
 * through worked costs and offsets, and makeLiteralPlan through the flag it copies in and through
 * the values of the plan switch.
 */
#include "match/literals/literal_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "match/literals/byte_model.h"
#include "support/finder_test_support.h"
#include "support/scoped_plan_switch.h"

namespace sorvik {
namespace {

using testing::bytesOf;

TEST(ByteModel, RanksFollowFromTheFrequencies) {
  for (int b = 0; b < 256; ++b) {
    // 16 log2(count + 1), to the nearest integer with halves rounded up.
    auto expected = static_cast<std::uint16_t>(std::floor(16.0 * std::log2(byteFrequency[b] + 1.0) + 0.5));
    EXPECT_EQ(byteRank[b], expected) << "byte " << b;
  }
  // For example, the rank of ' ' is 216, so 16 log2(f + 1) rounds to 216 for its frequency f.
  EXPECT_EQ(byteRank[' '], 216);
  int rare = 0;
  for (int b = 0; b < 256; ++b) rare += isRareByte(static_cast<std::uint8_t>(b));
  // Exactly 179 of the 256 byte values count as rare.
  EXPECT_EQ(rare, 179);
}

TEST(ByteModel, Classes) {
  // The last group is built with an explicit length of 3 so its leading NUL is kept. Every byte
  // from 0x80 up must be in class 31, class 29 has 29 members and class 30 has 30.
  const std::pair<std::string, int> groups[] = {
      {" ", 0}, {"e", 1}, {"t", 2}, {"u", 14}, {".", 15}, {"c", 16}, {"f", 20}, {"\n", 21}, {"b", 22}, {",", 23},
      {"\t\r", 24}, {"jkqvxz", 25}, {"AMZ", 26}, {"0369", 27}, {"_", 28}, {"!@[`{~", 29}, {std::string("\0\x1f\x7f", 3), 30},
  };
  for (const auto& [bytes, expected] : groups)
    for (unsigned char b : bytes) EXPECT_EQ(byteClass[b], expected) << int(b);
  int punctuation = 0, control = 0;
  for (int b = 0; b < 256; ++b) {
    punctuation += byteClass[b] == 29;
    control += byteClass[b] == 30;
    if (b >= 0x80) {
      EXPECT_EQ(byteClass[b], 31);
    }
  }
  EXPECT_EQ(punctuation, 29);
  EXPECT_EQ(control, 30);
}

TEST(ByteModel, TheFixedPairAdjustments) {
  struct Row {
    int earlier, later;
    int values[4];
  };
  const Row rows[] = {
      {27, 27, {96, 89, 84, 85}},   {31, 31, {125, 121, 115, 115}}, {24, 24, {116, 99, 90, 81}},
      {21, 24, {84, 71, 58, 48}},   {26, 26, {38, 35, 33, 33}},     {2, 9, {44, -12, 3, 2}},
      {15, 21, {62, 25, -19, -12}}, {23, 0, {35, -17, -9, -4}},     {23, 1, {-128, -43, -8, 16}},
      {3, 3, {-128, -26, 3, 7}},    {0, 0, {-10, -6, 0, 12}},
  };
  // The table is indexed as [bucket][earlier class][later class], with four buckets. Each row
  // lists the expected value for buckets 0 to 3.
  for (const Row& row : rows)
    for (int bucket = 0; bucket < 4; ++bucket)
      EXPECT_EQ(pairAdjustment[bucket][row.earlier][row.later], row.values[bucket]) << row.earlier << "," << row.later;
  const int space_first[32] = {-10, -50, 15, 9, -19, -20, -8, 12, -9, 6, -21, -3, -21, 4, -16, -78,
                               13, 11, 30, 2, 24, -51, 30, -128, -128, -5, 22, -3, -27, 6, -126, -15};
  const int high_first[32] = {-12, -128, -67, -128, -128, -128, -128, -44, -122, -128, -95,
                              -90, -128, -75, -128, -82, -106, -106, -119, -122, -112, 3,
                              -104, -82, -128, -103, -21, -29, -64, -47, -68, 125};
  // Bucket 0 is checked in full for two rows: earlier class 0 (space) and earlier class 31 (the
  // high bytes).
  for (int later = 0; later < 32; ++later) {
    EXPECT_EQ(pairAdjustment[0][0][later], space_first[later]) << later;
    EXPECT_EQ(pairAdjustment[0][31][later], high_first[later]) << later;
  }
  // No entry anywhere exceeds 125.
  for (int bucket = 0; bucket < 4; ++bucket)
    for (int a = 0; a < 32; ++a)
      for (int b = 0; b < 32; ++b) EXPECT_LE(pairAdjustment[bucket][a][b], 125);
}

TEST(RarePair, WorkedValues) {
  struct Case {
    std::string needle;
    std::uint64_t first, second;
    std::int32_t cost;
    bool rare;
  };
  const Case cases[] = {
      {"ZQX", 1, 2, 208, true},
      {"aa", 0, 1, 232, false},
  };
  for (const Case& c : cases) {
    RarePair pair = chooseRarePair(bytesOf(c.needle));
    EXPECT_EQ(pair.first, c.first) << c.needle;
    EXPECT_EQ(pair.second, c.second) << c.needle;
    EXPECT_EQ(pair.cost, c.cost) << c.needle;
    auto plan = makeLiteralPlan(bytesOf(c.needle));
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->first, c.first);
    EXPECT_EQ(plan->second, c.second);
    EXPECT_EQ(plan->rare, c.rare) << c.needle;
  }
  // A single byte cannot form a pair: its offsets are 0,0, its cost is kNoPairCost, and it gets no
  // plan. The empty needle gets no plan either.
  RarePair one = chooseRarePair(bytesOf("Q"));
  EXPECT_EQ(one.first, 0u);
  EXPECT_EQ(one.second, 0u);
  EXPECT_EQ(one.cost, kNoPairCost);
  EXPECT_FALSE(makeLiteralPlan(bytesOf("Q")).has_value());
  EXPECT_FALSE(makeLiteralPlan(bytesOf("")).has_value());
}

// The pair is drawn from the six rarest offsets, ties in needle order, and
// the rarer byte of the pair comes first.
TEST(RarePair, KeepsTheRarestOffsets) {
  // Six 'e' then one 'Q': the Q must displace the sixth 'e' to be paired.
  RarePair pair = chooseRarePair(bytesOf("eeeeeeeQ"));
  // Offset 7 holds the Q.
  EXPECT_EQ(pair.first, 7u);
  // Capitals pair alike at distance 3 and beyond: on equal costs the larger
  // distance wins.
  pair = chooseRarePair(bytesOf("AAAAAA"));
  EXPECT_EQ(pair.first, 0u);
  EXPECT_EQ(pair.second, 5u);
  // The later byte is rarer: it becomes `first`.
  pair = chooseRarePair(bytesOf("eQ"));
  EXPECT_EQ(pair.first, 1u);
  EXPECT_EQ(pair.second, 0u);
}

TEST(RarePair, NoPlanWhileTheSwitchIsOn) {
  // A new ScopedPlanSwitch is made on each pass, so every value is tested on its own. "1", "yes"
  // and "off" turn plans off, while "0", "no" and the empty value leave them on.
  for (const char* value : {"1", "yes", "off"}) {
    testing::ScopedPlanSwitch plan;
    plan.set(value);
    EXPECT_FALSE(makeLiteralPlan(bytesOf("needle")).has_value()) << value;
  }
  for (const char* value : {"0", "no", ""}) {
    testing::ScopedPlanSwitch plan;
    plan.set(value);
    EXPECT_TRUE(makeLiteralPlan(bytesOf("needle")).has_value()) << value;
  }
}

}  // namespace
}  // namespace sorvik
