// The output budget over whole answers: `similar`, `echoes`, `quote` and
// `patterns` cut their rows at a row end near the budget and say so once on
// stderr.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/copies_project.h"
#include "support/run_sorvik.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::RunOptions;
using testing::RunResult;
using testing::runSorvik;
using testing::TempDir;

using Env = std::vector<std::pair<std::string, std::string>>;

constexpr std::uint64_t kBudget = 300;
constexpr std::string_view kNote = "sorvik: output truncated at ~75 tokens (300 bytes)\n";
// Each verb is told of the flags it takes, and of ROOT args when it takes them.
constexpr std::string_view kFewerHint = "sorvik: try --top N / --min-grade G \xE2\x80\x94 fewer rows instead of every row\n";
constexpr std::string_view kTopHint = "sorvik: try --top N \xE2\x80\x94 fewer rows instead of every row\n";
// An explicit byte cap holds under VOKA_UNCAP; the token budget does not.
constexpr std::string_view kRaiseHint =
    "sorvik: try raising VOKA_MAX_OUTPUT_BYTES \xE2\x80\x94 its cap cut this answer (or scope with ROOT args)\n";
constexpr std::string_view kUncapHint =
    "sorvik: try VOKA_UNCAP=1 \xE2\x80\x94 stream the full result (or scope with ROOT args)\n";

std::size_t occurrences(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

std::size_t lineCount(std::string_view text) { return occurrences(text, "\n"); }

// 900 letters in lines of 60 that share no run with another seed's.
std::string randomText(std::uint32_t state) {
  std::string text;
  for (int i = 0; i < 900; ++i) {
    state = state * 1103515245u + 12345u;
    text += static_cast<char>('a' + (state >> 16) % 26);
    if (i % 60 == 59) text += '\n';
  }
  return text;
}

// Thirty identical files: every pair is an identical copy, every file the
// nearest kin of every other, and the shelf quotes from them.
class AnswerBudget : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) names.push_back("f" + std::to_string(100 + i) + ".c");
    testing::writeCopiesProject(project_, names);
  }

  RunResult run(const std::vector<std::string>& args, Env env) const {
    env.emplace_back("VOKA_NO_KEEP", "1");
    return runSorvik(args, RunOptions{project_.path(), home_.path(), env, ""});
  }

  TempDir project_;
  TempDir home_;
};

TEST_F(AnswerBudget, EachVerbCutsAtARowEndAndNotesItOnce) {
  struct Case {
    std::vector<std::string> args;
    std::size_t rows;  // lines of the whole answer
    std::string hints;
  };
  const std::string kinship = std::string(kFewerHint) + std::string(kRaiseHint);
  const std::string patterns = std::string(kTopHint) + std::string(kRaiseHint);
  const std::string quote = "sorvik: try raising VOKA_MAX_OUTPUT_BYTES \xE2\x80\x94 its cap cut this answer\n";
  // "zqj" repeated: none of its bytes is in the corpus, so every byte is an
  // escape row of its own, after the summary line.
  std::string unknown;
  for (int i = 0; i < 40; ++i) unknown += "zqj";
  const Case cases[] = {
      {{"echoes", "--as", "copies", "--top", "1000"}, 435, kinship},
      {{"echoes", "--as", "copies", "--top", "1000", "--json"}, 435, kinship},
      {{"similar", "f100.c", "--top", "100"}, 29, kinship},
      {{"similar", "f100.c", "--top", "100", "--json"}, 29, kinship},
      {{"quote", unknown}, 121, quote},
      {{"quote", unknown, "--json"}, 121, quote},
      // Four lines of each file hold "total".
      {{"patterns", "-e", "total"}, 120, patterns},
      {{"patterns", "-e", "total", "--json"}, 120, patterns},
      {{"patterns", "-e", "total", "--by", "file", "--json"}, 30, patterns},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& arg : c.args) name += arg + ' ';
    SCOPED_TRACE(name);
    // Uncapped, a token budget far below the answer does not apply.
    RunResult whole = run(c.args, {{"VOKA_UNCAP", "1"}, {"VOKA_MAX_OUTPUT_TOKENS", "10"}});
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(lineCount(whole.out), c.rows);
    EXPECT_EQ(whole.err.find("truncated"), std::string::npos) << whole.err;

    RunResult cut = run(c.args, {{"VOKA_MAX_OUTPUT_BYTES", std::to_string(kBudget)}});
    ASSERT_EQ(cut.status, 0) << cut.err;
    ASSERT_FALSE(cut.out.empty());
    EXPECT_EQ(whole.out.substr(0, cut.out.size()), cut.out);
    EXPECT_EQ(cut.out.back(), '\n');
    // The last row starts under the budget and carries the count to it or past it.
    const std::size_t last_start = cut.out.rfind('\n', cut.out.size() - 2) + 1;
    EXPECT_GE(cut.out.size(), kBudget);
    EXPECT_LT(last_start, kBudget);
    EXPECT_EQ(occurrences(cut.err, kNote), 1u) << cut.err;
    EXPECT_EQ(occurrences(cut.err, std::string(kNote) + c.hints), 1u) << cut.err;
    EXPECT_EQ(occurrences(cut.err, "sorvik: try"), occurrences(c.hints, "sorvik: try")) << cut.err;
  }
}

// A family in text spans a header and a line per member: the budget cuts
// between families, never inside one, and a first family larger than the
// budget shows its header with a note of the members left out.
TEST_F(AnswerBudget, FamiliesAreCutWholeOrShownByTheirHeader) {
  const std::vector<std::string> args = {"echoes", "--as", "copies", "--shape", "families"};
  RunResult first = run(args, {{"VOKA_MAX_OUTPUT_BYTES", std::to_string(kBudget)}});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "30x  distance=0.0000  [identical]\n");
  const std::string note = "sorvik: output truncated at ~75 tokens (300 bytes); 30 members of the first family left out\n";
  EXPECT_EQ(occurrences(first.err, note), 1u) << first.err;

  // Three families of ten: a budget that ends inside the third keeps the
  // first two whole.
  TempDir families;
  families.mkdir(".git");
  for (int g = 0; g < 3; ++g) {
    const std::string text = randomText(7 + g);
    for (int k = 0; k < 10; ++k) families.write("g" + std::to_string(g) + "_" + std::to_string(k) + ".c", text);
  }
  auto runIn = [&](Env env) {
    env.emplace_back("VOKA_NO_KEEP", "1");
    return runSorvik(args, RunOptions{families.path(), home_.path(), env, ""});
  };
  RunResult whole = runIn({{"VOKA_UNCAP", "1"}});
  ASSERT_EQ(whole.status, 0) << whole.err;
  std::vector<std::size_t> family_ends;  // where each header after the first starts, and the end
  for (std::size_t at = whole.out.find('\n'); at + 1 < whole.out.size(); at = whole.out.find('\n', at + 1))
    if (whole.out[at + 1] != ' ') family_ends.push_back(at + 1);
  family_ends.push_back(whole.out.size());
  ASSERT_EQ(family_ends.size(), 3u) << whole.out;
  const std::size_t budget = family_ends[1] + 20;
  RunResult cut = runIn({{"VOKA_MAX_OUTPUT_BYTES", std::to_string(budget)}});
  EXPECT_EQ(cut.out, whole.out.substr(0, family_ends[1]));
  EXPECT_EQ(occurrences(cut.err, "sorvik: output truncated at ~" + std::to_string(budget / 4) + " tokens (" +
                                     std::to_string(budget) + " bytes)\n"),
            1u)
      << cut.err;
}

// A distinct unit in text is two lines, the unit and its nearest miss: the
// budget cuts between units, never between a unit and its miss, and a first
// unit larger than the budget goes out whole.
TEST_F(AnswerBudget, DistinctUnitsAreCutBetweenUnits) {
  TempDir distinct;
  distinct.mkdir(".git");
  for (int u = 0; u < 8; ++u) distinct.write("u" + std::to_string(u) + ".c", randomText(31 + u));
  const std::vector<std::string> args = {"echoes", "--as", "copies", "--shape", "distinct"};
  auto runIn = [&](Env env) {
    env.emplace_back("VOKA_NO_KEEP", "1");
    return runSorvik(args, RunOptions{distinct.path(), home_.path(), env, ""});
  };
  RunResult whole = runIn({{"VOKA_UNCAP", "1"}});
  ASSERT_EQ(whole.status, 0) << whole.err;
  std::vector<std::size_t> unit_ends;  // past every second line
  for (std::size_t at = whole.out.find('\n'), line = 1; at != std::string::npos; at = whole.out.find('\n', at + 1), ++line)
    if (line % 2 == 0) unit_ends.push_back(at + 1);
  ASSERT_EQ(unit_ends.size(), 8u) << whole.out;
  ASSERT_EQ(unit_ends.back(), whole.out.size());
  const std::size_t second_line = whole.out.find('\n') + 1;  // where the first unit's miss starts
  struct Case {
    std::size_t budget;
    std::size_t kept;  // bytes of the answer written
  };
  const Case cases[] = {
      {second_line + 2, unit_ends[0]},         // inside the first unit's miss: that unit, whole
      {unit_ends[1] + 3, unit_ends[1]},        // inside the third unit's own line
      {unit_ends[3] - 5, unit_ends[2]},        // inside the fourth unit's miss
      {unit_ends[4], unit_ends[4]},            // on a unit's end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    RunResult cut = runIn({{"VOKA_MAX_OUTPUT_BYTES", std::to_string(c.budget)}});
    EXPECT_EQ(cut.status, 0) << cut.err;
    EXPECT_EQ(cut.out, whole.out.substr(0, c.kept));
    EXPECT_EQ(occurrences(cut.err, "sorvik: output truncated at ~" + std::to_string(c.budget / 4) + " tokens (" +
                                       std::to_string(c.budget) + " bytes)\n"),
              1u)
        << cut.err;
  }
}

// The summary's time varies from run to run.
std::string withoutMs(std::string text) {
  const std::size_t end = text.rfind(" ms\n");
  if (end == std::string::npos) return text;
  const std::size_t start = text.rfind(' ', end - 1) + 1;
  return text.replace(start, end - start, "<ms>");
}

TEST_F(AnswerBudget, PatternsNotesTheCutBeforeItsSummary) {
  struct Case {
    Env env;
    std::string err;  // before the summary
  };
  const Case cases[] = {
      {{{"VOKA_MAX_OUTPUT_BYTES", "300"}}, std::string(kNote) + std::string(kTopHint) + std::string(kRaiseHint)},
      {{{"VOKA_MAX_OUTPUT_TOKENS", "75"}}, std::string(kNote) + std::string(kTopHint) + std::string(kUncapHint)},
      // A byte cap above the token budget is lifted by VOKA_UNCAP.
      {{{"VOKA_MAX_OUTPUT_TOKENS", "75"}, {"VOKA_MAX_OUTPUT_BYTES", "301"}},
       std::string(kNote) + std::string(kTopHint) + std::string(kUncapHint)},
      {{{"VOKA_MAX_OUTPUT_BYTES", "300"}, {"VOKA_HINTS", "0"}}, std::string(kNote)},
      {{{"VOKA_UNCAP", "1"}, {"VOKA_MAX_OUTPUT_BYTES", "300"}},
       "sorvik: output truncated at the hard 300-byte OOM ceiling\n"
       "sorvik: try ROOT args / --top N to scope the query, or raise VOKA_MAX_OUTPUT_BYTES\n"},
  };
  const std::string summary = "patterns: 1 pattern(s) \xC2\xB7 30/30 files \xC2\xB7 120 row(s) \xC2\xB7 <ms> ms\n";
  for (const Case& c : cases) {
    RunResult cut = run({"patterns", "-e", "total"}, c.env);
    EXPECT_EQ(cut.status, 0);
    // 15 bytes a row: the twentieth starts under the budget and ends on it.
    EXPECT_EQ(cut.out.size(), 300u);
    EXPECT_EQ(withoutMs(cut.err), c.err + summary);
  }
}

}  // namespace
}  // namespace sorvik
