/*
 * Tests how scores become grades per channel, and the verdict block that `verdictBlock` returns
 * after a query: a headline with the count of rows, the nearest or best score and its grade, and
 * the numbers scored and withheld. Note lines and "try" lines follow it. Which of those lines
 * appear depends on the matching flag and the noun first, then on the channel, the grade of the
 * best score, the min-grade setting and whether roots were given. An empty string means no block
 * at all. The `Verdict` fixture removes VOKA_HINTS before each test so that hints start on, and
 * setting it to "0" turns the whole block off.
 */
#include "cli/verdict.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fingerprint/grade.h"
#include "support/scoped_env.h"

namespace sorvik {
namespace {

using namespace std::string_literals;

// Separator placed between headline fields, such as the score and the scored count.
const std::string kDot = " \xC2\xB7 ";
// Separator between a note or try line's subject and its explanation.
const std::string kDash = " \xE2\x80\x94 ";

// Copies, shapes and any grade lower scores as closer: 0.05 is still Identical, while 0.0501 drops
// to Strong, and anything past 0.75 is None. Twins, recall and pack grade higher scores as closer,
// and twins falls to None just under 0.15. NaN grades None on any channel, and so does the unknown
// channel 9.
TEST(Grades, BandsPerChannel) {
  struct Case {
    std::uint8_t channel;
    double score;
    Grade grade;
  };
  const Case cases[] = {
      {channel::kCopies, 0.05, Grade::Identical}, {channel::kCopies, 0.0501, Grade::Strong},
      {channel::kShapes, 0.25, Grade::Strong},    {channel::kAny, 0.5, Grade::Moderate},
      {channel::kCopies, 0.75, Grade::Weak},      {channel::kCopies, 0.7501, Grade::None},
      {channel::kTwins, 1.0, Grade::Strong},      {channel::kTwins, 0.3, Grade::Moderate},
      {channel::kTwins, 0.15, Grade::Weak},       {channel::kTwins, 0.1499, Grade::None},
      {channel::kRecall, 0.9, Grade::Identical},  {channel::kRecall, 0.6, Grade::Strong},
      {channel::kRecall, 0.45, Grade::Moderate},  {channel::kRecall, 0.3, Grade::Weak},
      {channel::kRecall, 0.29, Grade::None},      {channel::kPack, 1.0, Grade::Strong},
      {channel::kPack, 0.4, Grade::Moderate},     {channel::kPack, 0.22, Grade::Weak},
      {channel::kPack, 0.18, Grade::None},        {channel::kCopies, NAN, Grade::None},
      {channel::kRecall, NAN, Grade::None},       {9, 0.0, Grade::None},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gradeOf(c.channel, c.score), c.grade) << int(c.channel) << " " << c.score;
  EXPECT_EQ(gradeName(Grade::Moderate), "moderate");
}

// Builds a copies-channel record with a best score present (has_best set), the shape most verdict
// tests start from.
VerdictRecord copiesRecord(std::uint64_t rows, double best, std::uint64_t scored) {
  VerdictRecord r;
  r.rows = rows;
  r.best = best;
  r.has_best = true;
  r.scored = scored;
  r.channel = channel::kCopies;
  return r;
}

class Verdict : public ::testing::Test {
 protected:
  testing::ScopedEnv env_;
  // Removed before each test so a value set outside the test run cannot silence the blocks under
  // test.
  void SetUp() override { env_.unset("VOKA_HINTS"); }
};

// Both bests grade strong or moderate on the copies scale, and rows were written, so neither case
// gets a headline or a hint.
TEST_F(Verdict, GoodRowsAndModerateBestNeedNoFooter) {
  EXPECT_EQ(verdictBlock("a.c", copiesRecord(10, 0.2, 50)), "");
  EXPECT_EQ(verdictBlock("a.c", copiesRecord(4, 0.45, 120)), "");
}

// Here 0.61 lies between 0.5 and 0.75, so it grades weak. Because rows exist, the headline says
// "no strong kin", and the note that every row is past 0.50 explains the weak grade.
TEST_F(Verdict, WeakCopiesGetTheStyleNoteAndTwoTriesWithinTheBudget) {
  std::string expected = "sorvik: no strong kin for 'a.c'" + kDot + "nearest 0.6100 (weak)" + kDot +
                         "120 scored\n"
                         "sorvik: note: every row is past 0.50" + kDash + "shares style, not substance\n"
                         "sorvik: try --as twins" + kDash +
                         "byte kinship cannot see a shared skeleton that renamed its vocabulary\n"
                         "sorvik: try --as any" + kDash + "score the closest of either channel instead of bytes alone\n";
  VerdictRecord r = copiesRecord(4, 0.61, 120);
  EXPECT_EQ(verdictBlock("a.c", r), expected);
  r.roots_given = true;  // the wider-scope hint would be a fourth line
  EXPECT_EQ(verdictBlock("a.c", r), expected);
}

// With no rows and no best, the pack headline is just "no picks". With a best of 0.18 (grade
// none), the note reports it as 18% of the priced query. Neither record gets a wider-scope line,
// even though the second one sets roots_given.
TEST_F(Verdict, PackWithAndWithoutABestScore) {
  std::string tries = "sorvik: try the words the answer would use, not the words the question uses" + kDash +
                      "an aspect no file holds is priced out, not searched harder\n"
                      "sorvik: try sorvik similar '<text>'" + kDash +
                      "rank single files by coding gain when no SET covers the question\n";
  VerdictRecord none;
  none.channel = channel::kPack;
  EXPECT_EQ(verdictBlock("open a file", none), "sorvik: no picks for 'open a file'\n" + tries);

  // Copying the empty pack record keeps its channel; only rows, best and roots_given change.
  VerdictRecord thin = none;
  thin.rows = 2;
  thin.has_best = true;
  thin.best = 0.18;
  thin.roots_given = true;
  EXPECT_EQ(verdictBlock("q", thin), "sorvik: no strong picks for 'q'" + kDot + "best 0.1800 (none)\n" +
                                         "sorvik: note: the picks explain 18% of the priced query" + kDash +
                                         "nothing here is really about it\n" + tries);
}

// The headline prefix "sorvik: no kin for '" is 20 bytes. A 64-byte probe gives 20 + 64 + 2 = 86
// bytes up to the newline, which equals the 14 + 64 + 8 compared. A 65-byte probe is cut to 64
// bytes plus a three-byte marker, giving 89 bytes.
TEST_F(Verdict, LongProbesAreQuotedToSixtyFourBytes) {
  VerdictRecord r;
  std::string exact(64, 'p');
  EXPECT_EQ(verdictBlock(exact, r).substr(0, 14 + 64 + 8), "sorvik: no kin for '" + exact + "'\n");
  std::string longer = exact + "q";
  EXPECT_EQ(verdictBlock(longer, r).substr(0, 20 + 64 + 3 + 2), "sorvik: no kin for '" + exact + "\xE2\x80\xA6'\n");
}

// Both records would otherwise produce output: the default record at least a "no kin" headline,
// and the weak copies record four lines.
TEST_F(Verdict, HintsOffSilencesTheWholeBlock) {
  env_.set("VOKA_HINTS", "0");
  EXPECT_EQ(verdictBlock("a.c", VerdictRecord{}), "");
  EXPECT_EQ(verdictBlock("a.c", copiesRecord(4, 0.61, 120)), "");
}

// With no rows written, the headline reads "no kin" even though the best, 0.4, grades moderate.
// The withheld count is appended, and min_grade 1 is named "strong" in the note. The two tries
// still follow, and roots_given adds no third one.
TEST_F(Verdict, WithheldRowsTakeTheMinGradeNoteAndLeaveTwoLines) {
  VerdictRecord r = copiesRecord(0, 0.4, 9);
  r.withheld = 3;
  r.min_grade_set = true;
  r.min_grade = 1;
  r.roots_given = true;
  EXPECT_EQ(verdictBlock("a.c", r),
            "sorvik: no kin for 'a.c'" + kDot + "nearest 0.4000 (moderate)" + kDot + "9 scored" + kDot +
                "3 withheld\n"
                "sorvik: note: 3 row(s) scored below --min-grade strong; the best was moderate\n"
                "sorvik: try --as twins" + kDash +
                "byte kinship cannot see a shared skeleton that renamed its vocabulary\n"
                "sorvik: try --as any" + kDash + "score the closest of either channel instead of bytes alone\n");

  // State C: rows were written and the best is good; only the headline and note.
  VerdictRecord c = copiesRecord(5, 0.1, 9);
  // State C: five rows were written and the best, 0.1, is strong, so no try lines are printed.
  // min_grade 0 is named "identical" in the note.
  c.withheld = 2;
  c.min_grade_set = true;
  c.min_grade = 0;
  EXPECT_EQ(verdictBlock("a.c", c), "sorvik: 5 kin for 'a.c'" + kDot + "nearest 0.1000 (strong)" + kDot +
                                        "9 scored" + kDot + "2 withheld\n"
                                        "sorvik: note: 2 row(s) scored below --min-grade identical; the best was strong\n");
}

// When matching is set, the noun replaces "kin" and the matching advice is printed try-first,
// regardless of channel. Without matching, the distinct noun gets its own note and a
// tighter-threshold try; roots_given adds nothing to either.
TEST_F(Verdict, MatchingAndNounRulesComeBeforeTheChannel) {
  VerdictRecord matched;
  matched.matching = true;
  matched.noun = "distinct units";
  EXPECT_EQ(verdictBlock("the matching units", matched),
            "sorvik: no distinct units for 'the matching units'\n"
            "sorvik: try a wider --matching pattern" + kDash + "kinship was scored only inside the exact match\n"
            "sorvik: note: drop --matching to ask the same question of the whole scope\n");

  VerdictRecord distinct;
  distinct.noun = "distinct units";
  distinct.roots_given = true;
  EXPECT_EQ(verdictBlock("this corpus", distinct),
            "sorvik: no distinct units for 'this corpus'\n"
            "sorvik: note: every unit in scope has a relative at this threshold\n"
            "sorvik: try a tighter threshold" + kDash + "raise the bar for what counts as kin, then ask again\n");
}

// A twins best of 0.1 sits under the 0.15 floor and grades none. Here roots_given adds the
// wider-scope try. Recall with rows but a best of 0.2 reads "no strong source" and gets two
// query-wording tries. Shapes with no best prints a headline without a score.
TEST_F(Verdict, ChannelLinesForTwinsRecallShapesAndAny) {
  VerdictRecord twins;
  twins.channel = channel::kTwins;
  twins.has_best = true;
  twins.best = 0.1;
  twins.roots_given = true;
  EXPECT_EQ(verdictBlock("a.c", twins),
            "sorvik: no kin for 'a.c'" + kDot + "best 0.1000 (none)\n"
            "sorvik: note: the widest gap was 0.1000, under the 0.15 floor where a shared skeleton stops being "
            "sample noise\n"
            "sorvik: try --as copies" + kDash + "no shared skeleton here; verbatim duplication may still exist\n"
            "sorvik: try a wider scope" + kDash + "drop the ROOT args to score the whole corpus\n");

  VerdictRecord recall;
  recall.channel = channel::kRecall;
  recall.rows = 3;
  recall.has_best = true;
  recall.best = 0.2;
  EXPECT_EQ(verdictBlock("parse", recall),
            "sorvik: no strong source for 'parse'" + kDot + "best 0.2000 (none)\n"
            "sorvik: note: the best gain was 0.2000" + kDash +
                "this corpus has no cheaper way to say it than from scratch\n"
                "sorvik: try fewer, more specific words" + kDash +
                "a short query is cheap to explain anywhere, which reads as weak everywhere\n"
                "sorvik: try sorvik patterns -e '<a literal you expect>'" + kDash +
                "an exact miss is a faster answer than a weak gain\n");

  VerdictRecord shapes;
  shapes.channel = channel::kShapes;
  shapes.roots_given = true;
  EXPECT_EQ(verdictBlock("a.c", shapes),
            "sorvik: no kin for 'a.c'\n"
            "sorvik: try --as twins" + kDash + "rank by how much MORE shape than vocabulary a pair shares\n"
            "sorvik: try a wider scope" + kDash + "drop the ROOT args to score the whole corpus\n");

  // For the any channel, a NaN best is shown as "nan" with grade none. With roots_given false,
  // only the single twins try follows, and its wording differs from the shapes one.
  VerdictRecord any = shapes;
  any.channel = channel::kAny;
  any.roots_given = false;
  any.has_best = true;
  any.best = NAN;
  EXPECT_EQ(verdictBlock("a.c", any),
            "sorvik: no kin for 'a.c'" + kDot + "nearest nan (none)\n"
            "sorvik: try --as twins" + kDash + "score how much MORE shape than vocabulary a pair shares\n");
}

}  // namespace
}  // namespace sorvik
