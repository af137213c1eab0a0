/*
 * Checks how recall results are turned into text. A gain maps to a grade band, and each band
 * includes its lower bound. A result becomes a row, either JSON with its keys in a fixed order or
 * a plain line. A run becomes a summary whose fields depend on which road produced it. Every check
 * compares exact output strings, so a change in digits, key order or escaping fails here.
 */
#include "kinship/recall_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sorvik {
namespace {

// Bands traced from the table: 0.9 and up is identical, 0.6 strong, 0.45 moderate, 0.3 weak, and
// anything below is none. That includes negative gains and NaN.
TEST(RecallRows, GradeBandsIncludeTheirLowerBound) {
  struct Case {
    double gain;
    Grade grade;
  } cases[] = {
      {1.0, Grade::Identical},  {0.9, Grade::Identical}, {0.8999, Grade::Strong},
      {0.6, Grade::Strong},     {0.5999, Grade::Moderate}, {0.45, Grade::Moderate},
      {0.4499, Grade::Weak},    {0.3, Grade::Weak},       {0.2999, Grade::None},
      {-0.5519, Grade::None},   {std::numeric_limits<double>::quiet_NaN(), Grade::None},
  };
  for (const Case& c : cases) EXPECT_EQ(recallGrade(c.gain), c.grade) << c.gain;
}

TEST(RecallRows, JsonRowKeysInOrderWithFixedDigits) {
  std::string rows;
  // The gain passed in is 1 - 9.9773/45 ≈ 0.77828, printed as 0.7783 with four digits and graded
  // strong. cost_bits 9.9773 and bits_saved 45 are printed with one digit, as 10.0 and 45.0.
  writeRecallRow(rows, true, "f.txt", 1.0 - 9.977279923499917 / 45.0, CrossParseCost{9.977279923499917, 1, 0},
                 45.0);
  EXPECT_EQ(rows,
            "{\"unit\":\"f.txt\",\"gain\":0.7783,\"grade\":\"strong\",\"cost_bits\":10.0,"
            "\"bits_saved\":45.0,\"factors\":1,\"literals\":0}\n");
}

TEST(RecallRows, NegativeGainNaNAndEscapedPath) {
  std::string rows;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN cost and savings print as null, not as a number. The quote and backslash in the unit are
  // escaped.
  writeRecallRow(rows, true, "a\"b\\c", -0.5519, CrossParseCost{nan, 0, 3}, nan);
  EXPECT_EQ(rows,
            "{\"unit\":\"a\\\"b\\\\c\",\"gain\":-0.5519,\"grade\":\"none\",\"cost_bits\":null,"
            "\"bits_saved\":null,\"factors\":0,\"literals\":3}\n");
  rows.clear();
  // The plain form prints only the gain and the unescaped path, so the cost argument is not read
  // for its output.
  writeRecallRow(rows, false, "a\"b\\c", -0.5519, CrossParseCost{}, 0);
  EXPECT_EQ(rows, "-0.5519  a\"b\\c\n");
}

// Only the JSON carries the probe, with its quotes escaped. Milliseconds are rounded in these
// cases: 41.6 prints 42 and 0.49 prints 0.
TEST(RecallRows, SummaryOfEachRoad) {
  RecallSummary s;
  s.probe = "a \"q\"";
  s.files = 12;
  s.candidates = 5;
  s.refreshed = 2;
  s.hits = 3;
  s.ms = 41.6;
  s.index_ms = 0.49;

  // The matching road reports files as matched and has no candidate or refresh counts.
  s.road = RecallRoad::Matching;
  EXPECT_EQ(recallSummaryText(s), "similar: 12 matching file(s) · 3 hit(s) · recall · 42 ms\n");
  EXPECT_EQ(recallSummaryJson(s),
            "{\"verb\":\"similar\",\"probe\":\"a \\\"q\\\"\",\"channel\":\"recall\",\"matched\":12,"
            "\"hits\":3,\"ms\":42}\n");

  // The warm road adds candidates and refreshed to the indexed count.
  s.road = RecallRoad::Warm;
  EXPECT_EQ(recallSummaryText(s),
            "similar: 12 files indexed · 5 candidate(s) · 2 refreshed · 3 hit(s) · recall · 42 ms\n");
  EXPECT_EQ(recallSummaryJson(s),
            "{\"verb\":\"similar\",\"probe\":\"a \\\"q\\\"\",\"channel\":\"recall\",\"indexed_files\":12,"
            "\"candidates\":5,\"refreshed\":2,\"hits\":3,\"ms\":42}\n");

  // The corpus road splits time into index and query milliseconds instead of a single ms field.
  s.road = RecallRoad::Corpus;
  EXPECT_EQ(recallSummaryText(s), "similar: 12 files indexed · 3 hit(s) · recall · index 0 ms · query 42 ms\n");
  EXPECT_EQ(recallSummaryJson(s),
            "{\"verb\":\"similar\",\"probe\":\"a \\\"q\\\"\",\"channel\":\"recall\",\"indexed_files\":12,"
            "\"hits\":3,\"index_ms\":0,\"query_ms\":42}\n");
}

}  // namespace
}  // namespace sorvik
