// The --matching file filter against the system's line matcher: on a copy
// of some C headers the kept files and their masks equal one
// `grep -l -a` per pattern (any: the union, all: the intersection).
#include "artifacts/filter_by_matching.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/threads.h"
#include "support/run_sorvik.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::RunOptions;
using testing::TempDir;

// The suite copies up to 80 headers once, into inc/ of a temporary tree shared by every test. The
// cases then compare the filter's kept files and masks against grep's.
class FilterByMatching : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Both are static because the copied tree is built once per suite; the raw pointer is deleted
    // in TearDownTestSuite.
    tree_ = new TempDir();
    std::vector<std::filesystem::path> headers;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/include"))
      if (entry.is_regular_file() && entry.path().extension() == ".h") headers.push_back(entry.path());
    // Sorting by path makes the 80-file cap pick the same headers on each run.
    std::sort(headers.begin(), headers.end());
    if (headers.size() > 80) headers.resize(80);
    for (const auto& h : headers) {
      // Read in binary mode so the copy keeps every byte, including any that are not text.
      std::ifstream in(h, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      tree_->write("inc/" + h.filename().string(), text.str());
    }
    root_ = tree_->path() + "/inc";
  }
  static void TearDownTestSuite() { delete tree_; }

  // Per file the mask of the patterns one grep each lists it for.
  static std::map<std::string, std::uint64_t> grepMasks(const std::vector<std::string>& patterns,
                                                       const std::vector<std::string>& flags) {
    std::map<std::string, std::uint64_t> masks;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      // -r walks the tree, -l prints each matching file once, and -a makes files with NUL bytes be
      // searched as text rather than skipped.
      std::vector<std::string> args = {"-r", "-l", "-a"};
      args.insert(args.end(), flags.begin(), flags.end());
      args.insert(args.end(), {"-e", patterns[i], root_});
      testing::RunResult r =
          testing::runProgram("/bin/grep", args, RunOptions{tree_->path(), tree_->path(), {{"LC_ALL", "C.UTF-8"}}, ""});
      std::istringstream lines(r.out);
      // Pattern i sets bit i. grep prints paths starting with root_, the same spelling as the
      // filter's corpus, so the two maps compare directly.
      for (std::string line; std::getline(lines, line);) masks[line] |= std::uint64_t{1} << i;
    }
    return masks;
  }

  static std::map<std::string, std::uint64_t> filterMasks(const std::vector<std::string>& patterns, bool match_all,
                                                         bool fixed, bool caseless) {
    MatchingSpec spec;
    spec.patterns.assign(patterns.begin(), patterns.end());
    spec.match_all = match_all;
    spec.fixed_strings = fixed;
    spec.ignore_case = caseless;
    const std::string_view root = root_;
    auto scope = filterByMatching({&root, 1}, spec);
    EXPECT_TRUE(scope.ok()) << errorName(scope.error());
    std::map<std::string, std::uint64_t> masks;
    if (!scope) return masks;
    EXPECT_EQ(scope->pattern_count, patterns.size());
    EXPECT_TRUE(std::is_sorted(scope->matched.begin(), scope->matched.end()));
    // matched holds indexes into corpus.paths, ascending, and masks[k] belongs to matched[k].
    for (std::size_t k = 0; k < scope->matched.size(); ++k)
      masks[std::string(scope->corpus.paths[scope->matched[k]])] = scope->masks[k];
    deinitMatchingScope(*scope);
    return masks;
  }

  static TempDir* tree_;
  static std::string root_;
};

TempDir* FilterByMatching::tree_ = nullptr;
std::string FilterByMatching::root_;

TEST_F(FilterByMatching, KeptFilesAndMasksEqualGrep) {
  struct Case {
    std::vector<std::string> patterns;
    bool fixed = false;
    bool caseless = false;
  };
  const std::vector<Case> cases = {
      {{"__BEGIN_DECLS", "struct [a-z_]+ \\{", "#define [A-Z_]+ +0x[0-9a-f]+"}},
      {{"^#include <sys/", "extern int [a-z]+\\(", "nowhere_at_all"}},
      {{"(size_t|ssize_t|off_t)", "\\bFILE\\b", "[0-9]{5,}"}},
      {{"errno", "VOID"}, false, true},
      {{"a.b(", "*/"}, true, false},
  };
  for (const Case& c : cases) {
    // -F mirrors fixed_strings and -E the extended syntax the filter's patterns use. "a.b(" would
    // not be a valid pattern without -F.
    std::vector<std::string> flags = {c.fixed ? "-F" : "-E"};
    if (c.caseless) flags.push_back("-i");
    const std::map<std::string, std::uint64_t> grep = grepMasks(c.patterns, flags);
    // An empty grep result would make the comparison vacuous.
    ASSERT_FALSE(grep.empty()) << c.patterns[0];
    EXPECT_EQ(filterMasks(c.patterns, false, c.fixed, c.caseless), grep) << c.patterns[0];

    // Every pattern's bit set; for 3 patterns, (1 << 3) - 1 = 0b111.
    const std::uint64_t every = (std::uint64_t{1} << c.patterns.size()) - 1;
    std::map<std::string, std::uint64_t> intersection;
    for (const auto& [path, mask] : grep)
      if (mask == every) intersection.emplace(path, mask);
    EXPECT_EQ(filterMasks(c.patterns, true, c.fixed, c.caseless), intersection) << c.patterns[0];
  }
}

// The file list, the kept files and their masks must not depend on how many threads split the
// work.
TEST_F(FilterByMatching, SameKeptFilesAndMasksOnOneAndOnEveryProcessor) {
  struct Case {
    std::vector<std::string> patterns;
    bool match_all = false;
  };
  const std::vector<Case> cases = {
      {{"__BEGIN_DECLS", "struct [a-z_]+ \\{", "[0-9]{5,}"}},
      {{"extern", "#define"}, true},
      {{"\\bFILE\\b", "nowhere_at_all"}},
  };
  const std::string_view root = root_;
  // More threads than files per thread's run would give a single one.
  const unsigned many = std::max(processorCount(), 8u);
  for (const Case& c : cases) {
    MatchingSpec spec;
    spec.patterns.assign(c.patterns.begin(), c.patterns.end());
    spec.match_all = c.match_all;
    auto one = filterByMatching({&root, 1}, spec, 1);
    auto all = filterByMatching({&root, 1}, spec, many);
    ASSERT_TRUE(one.ok() && all.ok()) << c.patterns[0];
    ASSERT_FALSE(one->matched.empty()) << c.patterns[0];
    EXPECT_EQ(one->corpus.paths, all->corpus.paths) << c.patterns[0];
    EXPECT_EQ(one->matched, all->matched) << c.patterns[0];
    EXPECT_EQ(one->masks, all->masks) << c.patterns[0];
    deinitMatchingScope(*one);
    deinitMatchingScope(*all);
  }
}

TEST(FilterByMatchingErrors, PatternsAreRefusedBeforeAnyFileIsRead) {
  MatchingSpec spec;
  // An empty pattern list is refused.
  EXPECT_EQ(compileMatchingPatterns(spec).error(), Error::InvalidArgument);
  // 65 patterns exceed the 64 bits a uint64 mask can hold, and 64 are accepted.
  const std::vector<std::string> many(65, "x");
  spec.patterns.assign(many.begin(), many.end());
  EXPECT_EQ(compileMatchingPatterns(spec).error(), Error::TooManyPatterns);
  spec.patterns.resize(64);
  EXPECT_TRUE(compileMatchingPatterns(spec).ok());
  // The unbalanced "foo(" is refused as Unsupported, not read as a literal.
  spec.patterns = {"ok", "foo("};
  EXPECT_EQ(compileMatchingPatterns(spec).error(), Error::Unsupported);  // printed as outside the linear-time syntax
}

TEST(FilterByMatchingErrors, ThreePatternsMaskPerFile) {
  TempDir tree;
  tree.write("d/one.txt", "alpha\ngamma\n");
  tree.write("d/two.txt", "beta\n");
  tree.write("d/none.txt", "delta\n");
  MatchingSpec spec;
  spec.patterns = {"alpha", "beta", "gamma"};
  const std::string root = tree.path() + "/d";
  const std::string_view roots[] = {root};
  auto scope = filterByMatching(roots, spec);
  ASSERT_TRUE(scope.ok());
  std::vector<std::uint64_t> masks = scope->masks;
  ASSERT_EQ(scope->matched.size(), 2u);
  EXPECT_EQ(scope->corpus.paths[scope->matched[0]].substr(root.size()), "/one.txt");
  // one.txt matches patterns 0 and 2, giving 0b101. two.txt matches pattern 1, giving 0b010.
  // none.txt matches nothing and is not kept.
  EXPECT_EQ(masks, (std::vector<std::uint64_t>{0b101, 0b010}));
  spec.match_all = true;
  // No file holds all three words, so match_all keeps none.
  EXPECT_TRUE(filterByMatching(roots, spec)->matched.empty());
}

}  // namespace
}  // namespace sorvik
