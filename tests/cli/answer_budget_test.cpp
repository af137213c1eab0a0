// The output budget over whole answers: `similar`, `echoes` and `quote` cut
// their rows at a row end near the budget and say so once on stderr.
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
constexpr std::string_view kListHint = "sorvik: try -l / -c \xE2\x80\x94 file list or per-file counts instead of every line\n";
constexpr std::string_view kUncapHint =
    "sorvik: try --uncap \xE2\x80\x94 stream the full result (or scope with PATH args / -t / -g)\n";

std::size_t occurrences(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

std::size_t lineCount(std::string_view text) { return occurrences(text, "\n"); }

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
  };
  // "zqj" repeated: none of its bytes is in the corpus, so every byte is an
  // escape row of its own, after the summary line.
  std::string unknown;
  for (int i = 0; i < 40; ++i) unknown += "zqj";
  const Case cases[] = {
      {{"echoes", "--as", "copies", "--top", "1000"}, 435},
      {{"echoes", "--as", "copies", "--top", "1000", "--json"}, 435},
      {{"similar", "f100.c", "--top", "100"}, 29},
      {{"similar", "f100.c", "--top", "100", "--json"}, 29},
      {{"quote", unknown}, 121},
      {{"quote", unknown, "--json"}, 121},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.back() == "--json" ? " --json" : ""));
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
    EXPECT_EQ(occurrences(cut.err, kListHint), 1u) << cut.err;
    EXPECT_EQ(occurrences(cut.err, kUncapHint), 1u) << cut.err;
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
    std::string text;
    std::uint32_t state = 7 + g;
    for (int i = 0; i < 900; ++i) {
      state = state * 1103515245u + 12345u;
      text += static_cast<char>('a' + (state >> 16) % 26);
      if (i % 60 == 59) text += '\n';
    }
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

}  // namespace
}  // namespace sorvik
