// The channel vocabulary and the grade bands behind rows and --min-grade.
#include <gtest/gtest.h>

#include <cmath>

#include "kinship/channels.h"

namespace sorvik {
namespace {

// Each selectable channel answers to two spellings, its name and its metric name. Matching is
// exact: a change of case, a leading or trailing space and the empty string all parse to nothing.
// "context" and "coverage" also parse to nothing, although the table below has a context channel.
TEST(Channels, NamesAndMetricNamesSelectTheSameChannel) {
  struct Case {
    std::string_view text;
    std::optional<std::uint8_t> code;
  } cases[] = {
      {"copies", channel::kCopies}, {"bytes", channel::kCopies},   {"twins", channel::kTwins},
      {"echo", channel::kTwins},    {"shapes", channel::kShapes},  {"structure", channel::kShapes},
      {"any", channel::kAny},       {"fused", channel::kAny},      {"recall", channel::kRecall},
      {"gain", channel::kRecall},   {"context", std::nullopt},     {"coverage", std::nullopt},
      {"", std::nullopt},           {"Copies", std::nullopt},      {"COPIES", std::nullopt},
      {" copies", std::nullopt},    {"copies ", std::nullopt},
  };
  // The streamed text names the spelling that failed, which the compared optionals alone would not
  // show.
  for (const Case& c : cases) EXPECT_EQ(parseChannel(c.text), c.code) << c.text;
}

TEST(Channels, TableGivesKeysDirectionAndPairwise) {
  EXPECT_EQ(channelInfo(channel::kCopies).score_key, "distance");
  EXPECT_EQ(channelInfo(channel::kTwins).score_key, "echo");
  EXPECT_EQ(channelInfo(channel::kRecall).score_key, "gain");
  EXPECT_EQ(channelInfo(channel::kContext).metric, "coverage");
  EXPECT_EQ(channelInfo(channel::kAny).metric, "fused");
  // Codes run from 0 to kContext. The loop requires every code up to kAny to be pairwise and every
  // later one not, so the pairwise channels must keep the lowest codes.
  for (std::uint8_t code = 0; code <= channel::kContext; ++code)
    EXPECT_EQ(channelInfo(code).pairwise, code <= channel::kAny) << int(code);
  // Direction depends on the channel: for shapes the smaller score is closer, for twins the
  // larger. Equal scores are never closer, so closerScore works as a strict ordering for sorting.
  EXPECT_TRUE(closerScore(channel::kShapes, 0.1, 0.2));
  EXPECT_TRUE(closerScore(channel::kTwins, 0.2, 0.1));
  EXPECT_FALSE(closerScore(channel::kCopies, 0.2, 0.2));
}

// Each case sits on or just past a band edge. A score exactly on an edge takes the better grade:
// copies 0.05 is identical, 0.0500001 is strong. Negative echoes and NaN fall to None, whichever
// direction the channel scores in.
TEST(Grades, BandEdgesAreInclusive) {
  struct Case {
    std::uint8_t channel;
    double score;
    Grade grade;
  } cases[] = {
      {channel::kCopies, 0.05, Grade::Identical}, {channel::kCopies, 0.0500001, Grade::Strong},
      {channel::kAny, 0.75, Grade::Weak},         {channel::kShapes, 0.7500001, Grade::None},
      {channel::kTwins, 0.45, Grade::Strong},     {channel::kTwins, 0.1499, Grade::None},
      {channel::kTwins, -0.2, Grade::None},       {channel::kTwins, 1.0, Grade::Strong},
      {channel::kRecall, 0.9, Grade::Identical},  {channel::kRecall, 0.2999, Grade::None},
      {channel::kContext, 0.6, Grade::Strong},    {channel::kContext, 0.2199, Grade::None},
      {channel::kShapes, NAN, Grade::None},       {channel::kTwins, NAN, Grade::None},
  };
  for (const Case& c : cases) EXPECT_EQ(gradeOf(c.channel, c.score), c.grade) << int(c.channel) << " " << c.score;
}

// Grade names parse only in lowercase. withheldBelow is true only when the first grade ranks
// strictly below the floor given second, so a row at the floor is kept.
TEST(Grades, NamesParseAndOrderTheFloor) {
  EXPECT_EQ(parseGradeName("identical"), Grade::Identical);
  EXPECT_EQ(parseGradeName("none"), Grade::None);
  EXPECT_EQ(parseGradeName("Strong"), std::nullopt);
  EXPECT_EQ(parseGradeName(""), std::nullopt);
  EXPECT_TRUE(withheldBelow(Grade::Weak, Grade::Strong));
  EXPECT_FALSE(withheldBelow(Grade::Strong, Grade::Strong));
  EXPECT_FALSE(withheldBelow(Grade::None, Grade::None));  // --min-grade none withholds nothing
}

}  // namespace
}  // namespace sorvik
