// `patterns` against the system's line matcher on a copy of a bounded
// subset of the C headers: the rows equal one `grep -a -n -H` per pattern,
// and stay the same whichever literal tier, plan or pattern count is used.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_sorvik.h"
#include "support/temp_dir.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;


// The headers are copied once for the whole suite into an "inc" tree that every test shares; tree_
// lives from SetUpTestSuite to TearDownTestSuite.
class HeaderTree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tree_ = new TempDir();
    std::vector<std::filesystem::path> headers;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/include"))
      if (entry.is_regular_file() && entry.path().extension() == ".h") headers.push_back(entry.path());
    // Sorting makes the kept subset the same set of headers on every run on the same system.
    std::sort(headers.begin(), headers.end());
    // How many headers are kept comes from testing::caseCount(20, 60); any beyond that are dropped
    // after the sort.
    const std::size_t kept = testing::caseCount(20, 60);
    if (headers.size() > kept) headers.resize(kept);
    for (const auto& h : headers) {
      // Read in binary mode so the copies keep every byte of the original headers.
      std::ifstream in(h, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      tree_->write("inc/" + h.filename().string(), text.str());
      files_.push_back("inc/" + h.filename().string());
    }
  }
  static void TearDownTestSuite() {
    delete tree_;
    tree_ = nullptr;
    files_.clear();
  }

  // Each run searches the "inc" root; VOKA_UNCAP lifts the output budget so no row is cut before
  // the comparison with grep.
  static RunResult sorvik(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
    args.insert(args.begin(), "patterns");
    args.push_back("inc");
    // Every row, past the output budget.
    env.emplace_back("VOKA_UNCAP", "1");
    return testing::runSorvik(args, RunOptions{tree_->path(), home_.path(), std::move(env), ""});
  }

  // "path:line<TAB>pattern" rows of one grep per pattern.
  static std::multiset<std::string> grepRows(const std::vector<std::string>& patterns, const std::string& mode) {
    std::multiset<std::string> rows;
    for (const std::string& p : patterns) {
      std::vector<std::string> args = {"-a", "-n", "-H", mode};
      // An empty mode is removed rather than passed to grep as an empty argument.
      if (mode.empty()) args.pop_back();
      args.push_back("-e");
      args.push_back(p);
      args.insert(args.end(), files_.begin(), files_.end());
      // LC_ALL pins grep's character handling, so -i and the regex classes do not depend on the
      // caller's locale.
      RunOptions options{tree_->path(), home_.path(), {{"LC_ALL", "C.UTF-8"}}, ""};
      RunResult r = testing::runProgram("/bin/grep", args, options);
      std::istringstream lines(r.out);
      for (std::string line; std::getline(lines, line);) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        rows.insert(line.substr(0, second) + "\t" + p);
      }
    }
    return rows;
  }

  // Sorvik's stdout lines as a multiset, to be compared with grepRows without regard to order.
  static std::multiset<std::string> rowsOf(const std::string& out) {
    std::multiset<std::string> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) rows.insert(line);
    return rows;
  }

  // The first `n` distinct words of four or more characters, starting with a letter or underscore,
  // in file order; fewer come back if the headers run out of them.
  static std::vector<std::string> identifiers(std::size_t n) {
    std::set<std::string> seen;
    std::vector<std::string> out;
    for (const std::string& f : files_) {
      const std::string text = tree_->read(f);
      // Once `n` words are found each file's scan stops at once, so the outer loop only runs
      // through the remaining files.
      for (std::size_t i = 0; i < text.size() && out.size() < n;) {
        if (std::isalpha(static_cast<unsigned char>(text[i])) || text[i] == '_') {
          std::size_t j = i;
          while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
          std::string word = text.substr(i, j - i);
          if (word.size() >= 4 && seen.insert(word).second) out.push_back(word);
          i = j;
        } else {
          ++i;
        }
      }
    }
    return out;
  }

  // Puts "-e" before each pattern, giving the argument form that both sorvik and grep take.
  static std::vector<std::string> withPatterns(const std::vector<std::string>& patterns) {
    std::vector<std::string> args;
    for (const std::string& p : patterns) {
      args.push_back("-e");
      args.push_back(p);
    }
    return args;
  }

  static inline TempDir* tree_ = nullptr;
  static inline TempDir home_;
  static inline std::vector<std::string> files_;
};

TEST_F(HeaderTree, RowsEqualOneGrepPerPattern) {
  const std::vector<std::string> idents = identifiers(12);
  const std::vector<std::string> regexes = {"^#define", "struct [a-z_]+ \\{", "[0-9]{4,}", "(unsigned|signed) (int|char)",
                                            "_t;$", "^$", "^ \\*/$"};
  struct Case {
    std::vector<std::string> patterns;
    std::string flag;       // sorvik's
    std::string grep_mode;  // grep's
  };
  // Identifiers are compared as literals and case-insensitively; the regexes, given to sorvik
  // without a flag, are compared with grep -E.
  const Case cases[] = {{idents, "-F", "-F"}, {idents, "-i", "-i"}, {regexes, "", "-E"}};
  for (const Case& c : cases) {
    std::vector<std::string> args = withPatterns(c.patterns);
    if (!c.flag.empty()) args.push_back(c.flag);
    RunResult r = sorvik(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(rowsOf(r.out), grepRows(c.patterns, c.grep_mode)) << c.flag << " " << c.patterns[0];
  }
}

TEST_F(HeaderTree, SameRowsWhateverTheAccelerators) {
  // Around the dragnet's limit of 17 long literals, past the 64 masked
  // literals, and a large set in the long run.
  for (std::size_t n : {std::size_t{1}, std::size_t{17}, std::size_t{18}, testing::caseCount(100, 1000)}) {
    const std::vector<std::string> idents = identifiers(n);
    std::string list;
    for (const std::string& w : idents) list += w + "\n";
    // pats.txt lies outside "inc", so the pattern list is never scanned as a file itself.
    tree_->write("pats.txt", list);
    const RunResult base = sorvik({"-f", "pats.txt"});
    ASSERT_EQ(base.status, 0) << base.err;
    ASSERT_FALSE(base.out.empty());
    // Each setting forces a literal tier or turns off planning or calibration; all must give the
    // base output byte for byte.
    const std::vector<std::pair<std::string, std::string>> envs[] = {
        {{"VOKA_MUSTER_TIER", "dragnet"}}, {{"VOKA_MUSTER_TIER", "trawl"}}, {{"VOKA_NO_PLAN", "1"}},
        {{"VOKA_NO_CALIBRATE", "1"}}};
    for (const auto& env : envs) {
      EXPECT_EQ(sorvik({"-f", "pats.txt"}, env).out, base.out) << n << " " << env[0].first << "=" << env[0].second;
      // The identifiers hold only letters, digits and underscores, so reading them as literals
      // with -F must give exactly the rows of the regex reading.
      EXPECT_EQ(sorvik({"-F", "-f", "pats.txt"}, env).out, base.out) << n << " -F " << env[0].first;
    }
  }
}

}  // namespace
}  // namespace sorvik
