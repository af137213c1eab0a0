// The per-file search through the walk over a copy of real headers, line
// for line against grep over the same files, and over compressed copies
// against grep over the decompressor's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "corpus/walk_fixture.h"
#include "output/output.h"
#include "service/walk/per_file_search.h"
#include "service/walk/preprocess.h"
#include "support/encoders.h"
#include "support/process_caches.h"
#include "support/run_sorvik.h"
#include "support/search_harness.h"
#include "support/system_headers.h"
#include "support/test_scale.h"
#include "support/walk_harness.h"

namespace sorvik {
namespace {

using testing::CapturedStdout;
using testing::PatternSearch;
using testing::TestWalk;
using testing::sortedLines;

struct GrepCase {
  const char* pattern;
  bool fixed;
};

// Written alike in grep's extended syntax and the pattern syntax.
constexpr GrepCase kPatterns[] = {
    {"define", true},
    {"struct stat", true},
    {"__attribute__ ((", true},
    {"[0-9]+UL", false},
    {"^#include <[a-z_]+\\.h>", false},
    {"(unsigned|signed) (char|short)", false},
    {"int [a-z_]+ ?\\(", false},
    {"x[0-9a-f]{4,}", false},
};

// The lines only one side printed, a few of each, or empty when both agree.
std::string difference(const std::string& ours, const std::string& theirs) {
  const std::vector<std::string> a = sortedLines(ours);
  const std::vector<std::string> b = sortedLines(theirs);
  std::vector<std::string> only_a, only_b;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only_a));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(only_b));
  std::string text;
  for (std::size_t i = 0; i < std::min<std::size_t>(only_a.size(), 5); ++i) text += "ours:   " + only_a[i] + "\n";
  for (std::size_t i = 0; i < std::min<std::size_t>(only_b.size(), 5); ++i) text += "theirs: " + only_b[i] + "\n";
  if (!text.empty()) text += std::to_string(only_a.size()) + " / " + std::to_string(only_b.size()) + " lines differ\n";
  return text;
}

class PerFileGrep : public testing::WalkFixture {
 protected:
  // Copies up to `count` text headers into tree/, keeping their paths
  // below /usr/include; the copies' paths.
  std::vector<std::string> copyHeaders(std::size_t count) {
    std::vector<std::string> copies;
    for (const std::string& path : testing::systemHeaderPaths()) {
      if (copies.size() == count) break;
      auto bytes = readWholeFile(path);
      if (!bytes || bytes->find('\0') != std::string::npos) continue;
      copies.push_back("tree" + path.substr(std::string("/usr/include").size()));
      write(copies.back(), *bytes);
    }
    return copies;
  }

  std::string walk(PatternSearch& search, const PreprocessSettings* preprocess) {
    search.settings.with_filename = true;
    search.settings.binary_detection = 1;
    search.settings.printer.line_number = true;
    search.settings.preprocess = preprocess;
    search.prepare();
    CapturedStdout out;
    env_.set("VOKA_UNCAP", "1");
    configureOutputBudget();  // the lines of a whole tree, not an agent's share
    TestWalk walk;
    walk.settings = search.settings;
    walk.searcher = &searcher_;
    EXPECT_EQ(walk.run({"tree"}, 3), Error::None);
    return out.text();
  }

  // Runs a shell script with the pattern as $1 and the files after it.
  std::string shell(const std::string& script, const GrepCase& c, const std::vector<std::string>& files) {
    std::vector<std::string> args = {"-c", script, "sh", c.pattern};
    args.insert(args.end(), files.begin(), files.end());
    testing::RunOptions options;
    options.home = dir_.join(".home");
    options.env = {{"LC_ALL", "C"}, {"GREP_OPTS", c.fixed ? "-F" : "-E"}};
    const testing::RunResult run = testing::runProgram("/bin/sh", args, options);
    EXPECT_LE(run.status, 1) << run.err;
    return run.out;
  }

  testing::FreshProcessCaches caches_;
  PerFileSearcher searcher_;
};

TEST_F(PerFileGrep, LinesEqualGrepOverACopiedTree) {
  const std::vector<std::string> files = copyHeaders(testing::caseCount(300, 100'000));
  ASSERT_GT(files.size(), 50u);
  for (const GrepCase& c : kPatterns) {
    PatternSearch search(c.pattern, {.fixed = c.fixed});
    const std::string grep = shell("p=$1; shift; grep $GREP_OPTS -Hn -e \"$p\" -- \"$@\"", c, files);
    ASSERT_FALSE(grep.empty()) << c.pattern;
    EXPECT_EQ(difference(walk(search, nullptr), grep), "") << c.pattern;
  }
}

TEST_F(PerFileGrep, CompressedCopiesEqualGrepOverTheirDecoding) {
  PreprocessSettings preprocess;
  preprocess.decompress = true;
  const std::vector<unsigned char> probe = testing::encodeAs(CompressionKind::Gzip, "x\n");
  const std::string_view probe_text(reinterpret_cast<const char*>(probe.data()), probe.size());
  if (preprocessLoadedFile(preprocess, "x.gz", "x.gz", probe_text).verdict != PreprocessVerdict::Replaced)
    GTEST_SKIP() << "the preprocessing step does not decode yet";
  // Each tool compresses a third of the copies, which then go; each
  // decompressor writes what it makes of them under decoded/.
  const std::vector<std::string> files = copyHeaders(testing::caseCount(30, 600));
  const char* tools[][3] = {{"gzip -k", ".gz", "zcat"}, {"xz -1 -k", ".xz", "xzcat"}, {"zstd -q", ".zst", "zstdcat"}};
  std::string script = "set -e\n";
  std::vector<std::string> decoded;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& tool = tools[i % 3];
    const std::string& file = files[i];
    decoded.push_back("decoded/" + file + tool[1]);
    script += std::string(tool[0]) + " '" + file + "' && rm '" + file + "' && mkdir -p \"$(dirname '" +
              decoded.back() + "')\" && " + tool[2] + " '" + file + tool[1] + "' > '" + decoded.back() + "'\n";
  }
  ASSERT_EQ(shell(script, GrepCase{"", true}, {}), "");
  for (const GrepCase& c : kPatterns) {
    PatternSearch search(c.pattern, {.fixed = c.fixed});
    std::string grep = shell("p=$1; shift; grep $GREP_OPTS -Hn -e \"$p\" -- \"$@\" | sed 's|^decoded/||'", c, decoded);
    EXPECT_EQ(difference(walk(search, &preprocess), grep), "") << c.pattern;
  }
}

}  // namespace
}  // namespace sorvik
