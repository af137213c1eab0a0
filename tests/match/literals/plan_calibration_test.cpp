#include "match/literals/plan_calibration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "match/literals/literal_finders.h"
#include "support/finder_test_support.h"
#include "support/scoped_env.h"

namespace sorvik {
namespace {

using testing::bytesOf;

constexpr std::uint64_t kMiB = 1 << 20;

// A haystack of `size` bytes repeating "abxy": the needle "abcd" agrees with
// it at offsets 0 and 1 in a quarter of all placements and never at 2 or 3.
std::vector<std::uint8_t> abxy(std::uint64_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::uint64_t i = 0; i < size; ++i) bytes[i] = "abxy"[i % 4];
  return bytes;
}

bool samePlan(const LiteralPlan& a, const LiteralPlan& b) {
  return a.first == b.first && a.second == b.second && a.rare == b.rare;
}

class PlanCalibration : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("VOKA_NO_CALIBRATE");
    forgetCalibrationSettingForTesting();
  }
  void TearDown() override { forgetCalibrationSettingForTesting(); }
  testing::ScopedEnv env_;
};

TEST_F(PlanCalibration, ReplacesACommonPairOnLargeHaystacks) {
  std::vector<std::uint8_t> hay = abxy(4 * kMiB);
  const LiteralPlan common{1, 0, true};
  LiteralPlan measured = calibratePlan(hay, bytesOf("abcd"), common);
  // Every pair with c or d counts 0; of those the widest, 0 and 3, wins.
  EXPECT_TRUE(samePlan(measured, LiteralPlan{0, 3, false}));
  EXPECT_LT(measured.first, measured.second);
  // Already the best pair: unchanged, rare flag included.
  const LiteralPlan good{3, 0, true};
  EXPECT_TRUE(samePlan(calibratePlan(hay, bytesOf("abcd"), good), good));
}

// Only from min(n, 16) MiB on, and never for needles under 3 bytes.
TEST_F(PlanCalibration, SizeThresholds) {
  const LiteralPlan common{0, 1, true};
  struct Case {
    std::string needle;
    std::uint64_t size;
    bool calibrated;
  };
  const Case cases[] = {
      {"abcd", 4 * kMiB - 1, false},
      {"abcd", 4 * kMiB, true},
      {"abcdabcdabcdabcd", 16 * kMiB - 1, false},
      {"abcdabcdabcdabcd", 16 * kMiB, true},
      {"abcdabcdabcdabcdabcd", 16 * kMiB, true},
      {"ab", 16 * kMiB, false},
      {"a", 16 * kMiB, false},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> hay = abxy(c.size);
    LiteralPlan plan = common;
    if (c.needle.size() < 2) plan = LiteralPlan{0, 0, true};
    LiteralPlan got = calibratePlan(hay, bytesOf(c.needle), plan);
    EXPECT_EQ(!samePlan(got, plan), c.calibrated) << c.needle << " on " << c.size;
  }
}

TEST_F(PlanCalibration, OffTheWholeProcessOnceTheSwitchIsRead) {
  std::vector<std::uint8_t> hay = abxy(4 * kMiB);
  const LiteralPlan common{0, 1, true};
  env_.set("VOKA_NO_CALIBRATE", "1");
  EXPECT_TRUE(samePlan(calibratePlan(hay, bytesOf("abcd"), common), common));
  // Read once: clearing it later changes nothing.
  env_.unset("VOKA_NO_CALIBRATE");
  EXPECT_TRUE(samePlan(calibratePlan(hay, bytesOf("abcd"), common), common));
  forgetCalibrationSettingForTesting();
  EXPECT_FALSE(samePlan(calibratePlan(hay, bytesOf("abcd"), common), common));
  // And the other way round.
  env_.set("VOKA_NO_CALIBRATE", "1");
  EXPECT_FALSE(samePlan(calibratePlan(hay, bytesOf("abcd"), common), common));
}

TEST_F(PlanCalibration, AnswersAreTheSameWithAndWithoutCalibration) {
  std::vector<std::uint8_t> hay = abxy(4 * kMiB);
  const std::string needle = "abxyabcd";
  std::copy(needle.begin(), needle.end(), hay.end() - 100);
  std::copy(needle.begin(), needle.end(), hay.begin() + 3 * kMiB + 5);
  const LiteralPlan plan = *makeLiteralPlan(bytesOf(needle));
  LiteralPlan measured = calibratePlan(hay, bytesOf(needle), plan);
  for (std::uint64_t from : {std::uint64_t{0}, 3 * kMiB + 6}) {
    std::uint64_t expected = from == 0 ? 3 * kMiB + 5 : hay.size() - 100;
    EXPECT_EQ(findLiteralPlanned(hay, from, bytesOf(needle), measured), expected);
    EXPECT_EQ(findLiteralPlanned(hay, from, bytesOf(needle), plan), expected);
    EXPECT_EQ(findLiteral(hay, from, bytesOf(needle)), expected);
  }
}

TEST(PlanCalibrationRules, Margins) {
  struct Case {
    std::uint32_t best, current;
    bool wins;
  };
  const Case cases[] = {
      {31, 64, true},  {32, 64, false},            // margin 32 = 4 * sqrt(64)
      {8749, 10000, true}, {8750, 10000, false},   // margin 1250 = 10000 / 8
      {0, 0, false},   {0, 1, false}, {0, 17, true},
  };
  for (const Case& c : cases) EXPECT_EQ(measuredPairWins(c.best, c.current), c.wins) << c.best << " vs " << c.current;
}

TEST(PlanCalibrationRules, Offsets) {
  using List = std::vector<std::uint64_t>;
  EXPECT_EQ(calibrationOffsets(40, 0, 39), (List{0, 2, 5, 7, 10, 13, 15, 18, 20, 23, 26, 28, 31, 33, 36, 39}));
  // 3 takes the place of 2, its nearest; 39 is already there.
  EXPECT_EQ(calibrationOffsets(40, 3, 39), (List{0, 3, 5, 7, 10, 13, 15, 18, 20, 23, 26, 28, 31, 33, 36, 39}));
  // A tie goes to the earlier entry: 1 sits between 0 and 2.
  EXPECT_EQ(calibrationOffsets(40, 1, 39), (List{1, 2, 5, 7, 10, 13, 15, 18, 20, 23, 26, 28, 31, 33, 36, 39}));
  EXPECT_EQ(calibrationOffsets(5, 1, 3), (List{0, 1, 2, 3, 4}));
  EXPECT_EQ(calibrationOffsets(16, 0, 15)->size(), 16u);
}

}  // namespace
}  // namespace sorvik
