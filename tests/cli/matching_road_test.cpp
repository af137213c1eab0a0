// The --matching roads of `similar` and `echoes` end to end: the pattern
// count limits, the summaries and the verdict of the matching road, and
// answers that stay the same whichever literal tier or plan the pattern set
// uses, on a copy of some C headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/mask_times.h"
#include "support/run_sorvik.h"
#include "support/temp_dir.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

using testing::maskTimes;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;

// Middle-dot separator used between summary fields.
constexpr std::string_view kDot = " \xC2\xB7 ";
const std::pair<std::string, std::string> kNoHints{"VOKA_HINTS", "0"};

class MatchingRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // a.c and b.c are identical and contain xyzzy, while c.c has neither.
    project_.mkdir(".git");
    const std::string body =
        "int add(int a, int b) {\n  int total = a + b;\n  xyzzy(total);\n  return total;\n}\n";
    project_.write("a.c", body);
    project_.write("b.c", body);
    project_.write("c.c", "int other(void) {\n  return 7;\n}\n");
  }

  RunResult run(std::string verb, std::vector<std::string> args, bool hints = false) {
    args.insert(args.begin(), verb);
    std::vector<std::pair<std::string, std::string>> env;
    if (!hints) env.push_back(kNoHints);
    return testing::runSorvik(args, RunOptions{project_.path(), home_.path(), env, ""});
  }

  TempDir project_;
  TempDir home_;
};

TEST_F(MatchingRoad, PatternCountLimit) {
  std::vector<std::string> args = {"xyzzy"};
  for (int i = 0; i < 64; ++i) {
    // 64 patterns plus the query are accepted. The 65th makes every verb give the same usage exit.
    args.push_back("-e");
    args.push_back("p" + std::to_string(i) + "x");
  }
  RunResult sixty_four = run("similar", args);
  EXPECT_EQ(sixty_four.status, 1) << sixty_four.err;  // accepted; nothing matches
  args.push_back("-e");
  args.push_back("one more");
  for (const char* verb : {"similar", "echoes", "pack"}) {
    std::vector<std::string> verb_args = args;
    // echoes takes no query, so the leading "xyzzy" is dropped for it.
    if (std::string(verb) == "echoes") verb_args.erase(verb_args.begin());
    RunResult too_many = run(verb, verb_args);
    EXPECT_EQ(too_many.status, 2) << verb;
    EXPECT_EQ(too_many.out, "") << verb;
    EXPECT_EQ(too_many.err, "--matching: too many patterns (max 64)\n") << verb;
  }
  // Refused patterns run as literals under -F.
  EXPECT_NE(run("similar", {"a.c", "--matching", "foo(", "-F"}).status, 2);
  EXPECT_NE(run("echoes", {"--matching", "(?=x)", "-F"}).status, 2);
}

TEST_F(MatchingRoad, RecallRanksInsideTheAdmittedFiles) {
  RunResult r = run("similar", {"xyzzy", "--matching", "xyzzy"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> rows;
  std::istringstream lines(r.out);
  // Each row's path follows its first double space. The rows are sorted so that ties in rank do
  // not change the comparison.
  for (std::string line; std::getline(lines, line);) rows.push_back(line.substr(line.find("  ") + 2));
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"a.c", "b.c"}));
  EXPECT_EQ(maskTimes(r.err), "similar: 2 matching file(s)" + std::string(kDot) + "2 hit(s)" + std::string(kDot) +
                                  "recall" + std::string(kDot) + "T ms\n");

  RunResult none = run("similar", {"xyzzy", "--matching", "nowhere"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  // With no file admitted, the run exits 1 with empty output and a summary of zero files and hits.
  EXPECT_EQ(maskTimes(none.err).rfind("similar: 0 matching file(s)" + std::string(kDot) + "0 hit(s)", 0), 0u)
      << none.err;
}

TEST_F(MatchingRoad, KinshipSummariesNameTheMatchedSource) {
  RunResult files = run("echoes", {"--matching", "xyzzy", "--as", "copies", "--min-mass", "1"});
  EXPECT_EQ(files.status, 0) << files.err;
  EXPECT_NE(files.out.find("a.c"), std::string::npos) << files.out;
  EXPECT_EQ(files.out.find("c.c"), std::string::npos) << files.out;
  // c.c lacks xyzzy, so only the two matching files are scored.
  EXPECT_EQ(maskTimes(files.err).rfind("echoes: 2 file(s) (matched, 0 refreshed)", 0), 0u) << files.err;

  RunResult functions = run("echoes", {"--matching", "xyzzy", "--unit", "function", "--as", "copies", "--min-mass", "1", "--min-lines", "1"});
  EXPECT_EQ(functions.status, 0) << functions.err;
  EXPECT_NE(functions.out.find("a.c#L1"), std::string::npos) << functions.out;
  EXPECT_EQ(maskTimes(functions.err).rfind("echoes: 2 function(s) (matched, 0 refreshed)", 0), 0u)
      << functions.err;

  RunResult windows = run("echoes", {"--matching", "xyzzy", "--unit", "match", "-C", "1", "--min-lines", "1"});
  EXPECT_EQ(maskTimes(windows.err).rfind("echoes: 2 match(s) (matched, 0 refreshed)", 0), 0u) << windows.err;

  // Hints stay on here so the note about scoring only inside the exact match is printed.
  RunResult lonely = run("similar", {"c.c", "--matching", "return 7", "--min-mass", "0"}, /*hints=*/true);
  EXPECT_EQ(lonely.status, 1);
  EXPECT_NE(lonely.err.find("kinship was scored only inside the exact match"), std::string::npos) << lonely.err;
}

// The answers of one pattern set under every literal-tier form and without
// byte-pair plans.
class TierInvariance : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The tree is built once for the whole suite and shared through these static pointers.
    tree_ = new TempDir();
    home_ = new TempDir();
    std::vector<std::filesystem::path> headers;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/include"))
      if (entry.is_regular_file() && entry.path().extension() == ".h") headers.push_back(entry.path());
    // Sorting before the headers are trimmed keeps the chosen set the same from run to run.
    std::sort(headers.begin(), headers.end());
    const std::size_t kept = testing::caseCount(12, 40);
    if (headers.size() > kept) headers.resize(kept);
    for (const auto& h : headers) {
      std::ifstream in(h, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      tree_->write("inc/" + h.filename().string(), text.str());
    }
    // These two files give the last two pattern sets text to match.
    tree_->write("inc/greek.h", "/* \xCE\xB1\xCE\xBB\xCF\x86\xCE\xB1 */\nint alpha_beta;\n");
    tree_->write("inc/abc.h", "abc_start\nint x;\n");
  }
  static void TearDownTestSuite() {
    delete tree_;
    delete home_;
  }

  static std::string answer(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env) {
    env.push_back(kNoHints);
    args.push_back("inc");
    RunResult r = testing::runSorvik(args, RunOptions{tree_->path(), home_->path(), env, ""});
    // Status, stdout and masked stderr are joined so one comparison covers all three.
    return std::to_string(r.status) + "\n" + r.out + maskTimes(r.err);
  }

  static TempDir* tree_;
  static TempDir* home_;
};

TempDir* TierInvariance::tree_ = nullptr;
TempDir* TierInvariance::home_ = nullptr;

TEST_F(TierInvariance, SameAnswersUnderEveryTierAndWithoutPlans) {
  // Joins twenty words into one alternation, closing the parenthesis after the last one.
  std::string alternation = "(";
  for (const char* word : {"size_t", "errno", "FILE", "va_list", "wchar_t", "off_t", "pid_t", "uid_t", "gid_t",
                           "mode_t", "time_t", "clock_t", "int8_t", "uint8_t", "int16_t", "uint16_t", "int32_t",
                           "uint32_t", "int64_t", "uint64_t"})
    alternation += std::string(word) + (std::string(word) == "uint64_t" ? ")" : "|");
  const std::vector<std::vector<std::string>> pattern_sets = {
      {"-e", "extern", "-e", "struct [a-z_]+ \\{", "-e", "#define [A-Z_]+ +0x"},
      {"-e", alternation},
      {"-e", "\\p{Greek}+"},
      {"-e", "\\Aabc"},
  };
  // The baseline, each forced literal tier and plans turned off.
  const std::vector<std::vector<std::pair<std::string, std::string>>> envs = {
      {}, {{"VOKA_MUSTER_TIER", "dragnet"}}, {{"VOKA_MUSTER_TIER", "trawl"}}, {{"VOKA_NO_PLAN", "1"}}};
  for (const std::vector<std::string>& patterns : pattern_sets) {
    std::vector<std::string> similar = {"similar", "extern int"};
    similar.insert(similar.end(), patterns.begin(), patterns.end());
    std::vector<std::string> echoes = {"echoes", "--as", "copies", "--unit", "match", "-C", "2", "--min-lines", "1"};
    echoes.insert(echoes.end(), patterns.begin(), patterns.end());
    const std::string similar_first = answer(similar, envs[0]);
    const std::string echoes_first = answer(echoes, envs[0]);
    // The baseline must not be a usage exit, or every comparison would agree on an error.
    EXPECT_EQ(similar_first.rfind("2\n", 0), std::string::npos) << similar_first;
    for (std::size_t k = 1; k < envs.size(); ++k) {
      // Every other environment must match the baseline byte for byte.
      EXPECT_EQ(answer(similar, envs[k]), similar_first) << patterns[1] << " " << envs[k][0].second;
      EXPECT_EQ(answer(echoes, envs[k]), echoes_first) << patterns[1] << " " << envs[k][0].second;
    }
  }
}

}  // namespace
}  // namespace sorvik
