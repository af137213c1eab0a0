// Reading the kinship flags: the shared record, the float syntax of the
// unit-interval thresholds and the saturating --top products. The usage
// exits themselves are checked end to end in similar_verb_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cli/kinship_flags.h"

namespace sorvik {
namespace {

// Each argument must be read as a shared flag. A flag that takes a value must move i onto it, or
// the value would be read next as a flag and fail.
KinshipOptions readAll(std::vector<std::string_view> args, KinshipOptions options = similarDefaults()) {
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_TRUE(readSharedKinshipFlag(args, i, options)) << args[i];
  return options;
}

TEST(KinshipFlags, SharedFlagsFillTheRecordAndTheLastValueWins) {
  // The leading plus and underscores in "+1_0" give context 10, "-0" reads as zero lines, and
  // "1_000" gives top 1000.
  KinshipOptions o = readAll({"--lens", "bytes", "--as", "twins", "--unit", "function", "-e", "a", "--matching",
                              "-b", "--match", "all", "-F", "--ignore-case", "-C", "+1_0", "--min-grade", "weak",
                              "--min-lines", "-0", "--min-mass", "7", "--top", "1_000", "--json", "--no-index"});
  EXPECT_EQ(o.channel, channel::kTwins);
  EXPECT_TRUE(o.channel_given);
  EXPECT_EQ(o.unit, UnitKind::Function);
  EXPECT_TRUE(o.unit_given);
  // Patterns accumulate from both -e and --matching rather than the last one replacing the others.
  EXPECT_EQ(o.patterns, (std::vector<std::string_view>{"a", "-b"}));  // a value may look like a flag
  EXPECT_TRUE(o.match_all && o.fixed_strings && o.ignore_case && o.json && o.no_index);
  EXPECT_EQ(o.context, 10u);
  EXPECT_EQ(o.min_grade, Grade::Weak);
  EXPECT_EQ(o.min_lines, 0u);
  EXPECT_EQ(o.min_mass, 7u);
  EXPECT_EQ(o.top, 1000u);
}

TEST(KinshipFlags, OtherArgumentsAreNotRead) {
  KinshipOptions o = similarDefaults();
  std::vector<std::string_view> args{"--shape", "-x", "probe", "-"};
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::size_t before = i;
    // Flags that are not shared, and a lone "-", are refused and i is left where it was.
    EXPECT_FALSE(readSharedKinshipFlag(args, i, o)) << args[i];
    EXPECT_EQ(i, before);
  }
}

TEST(KinshipFlags, DefaultsAndDerivedValues) {
  KinshipOptions s = similarDefaults();
  EXPECT_EQ(s.top, 20u);
  EXPECT_EQ(s.channel, channel::kCopies);
  EXPECT_EQ(effectiveMinLines(s), 0u);
  KinshipOptions e = echoesDefaults();
  EXPECT_EQ(e.top, 50u);
  EXPECT_EQ(e.channel, channel::kTwins);

  e.unit = UnitKind::Match;
  // A Match unit with no --as given moves echoes to the shapes channel and raises the effective
  // minimum to 5 lines. An explicit --as any is kept.
  applyUnitChannelRule(e);
  EXPECT_EQ(e.channel, channel::kShapes);
  EXPECT_EQ(effectiveMinLines(e), 5u);
  KinshipOptions named = readAll({"--unit", "function", "--as", "any"});
  applyUnitChannelRule(named);
  EXPECT_EQ(named.channel, channel::kAny);

  EXPECT_FALSE(allPairsWanted(s));
  // allPairsWanted is false with no patterns, true at exactly 64 and false again at 65.
  s.patterns.assign(64, "p");
  EXPECT_TRUE(allPairsWanted(s));
  s.patterns.push_back("p");
  EXPECT_FALSE(allPairsWanted(s));
}

TEST(KinshipFlags, FloatSyntax) {
  struct Case {
    std::string_view text;
    std::optional<double> value;
  } cases[] = {
      {"0.5", 0.5},     {"+.25", 0.25},    {"1e0", 1.0},      {"1E-1", 0.1},      {"0x1p-1", 0.5},
      {"0X.8", 0.5},    {"1_0e-1", 1.0},   {"0x1_0p-5", 0.5}, {"5.", 5.0},        {"1e999", INFINITY},
      {"-0", -0.0},     {"", std::nullopt}, {"abc", std::nullopt}, {"_1", std::nullopt},
      {"1_", std::nullopt}, {"1._5", std::nullopt}, {"1e", std::nullopt}, {"+-1", std::nullopt},
      {"0x", std::nullopt}, {"1.5x", std::nullopt}, {" 1", std::nullopt}, {"1e_5", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = parseFloatText(c.text);
    ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(*got, *c.value) << c.text;
    }
  }
  EXPECT_TRUE(std::isinf(*parseFloatText("-Infinity")));
  EXPECT_TRUE(std::isinf(*parseFloatText("INF")));
  EXPECT_TRUE(std::isnan(*parseFloatText("NaN")));
  // A negative zero counts as inside the unit interval, and 1 is the inclusive top.
  EXPECT_EQ(parseUnitInterval("-0", "--min-echo"), 0.0);
  EXPECT_EQ(parseUnitInterval("1", "--max-distance"), 1.0);
}

TEST(KinshipFlags, TopProductsSaturate) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(saturatingProduct(20, 3), 60u);
  // kMax/3+1 times 3 is just past the maximum, so it clamps to kMax. A zero factor stays zero.
  EXPECT_EQ(saturatingProduct(kMax / 3 + 1, 3), kMax);
  EXPECT_EQ(saturatingProduct(kMax, 8), kMax);
  EXPECT_EQ(saturatingProduct(0, 8), 0u);
}

}  // namespace
}  // namespace sorvik
