// Compressed files through a searching walk, decoded by the external tools.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "corpus/walk_fixture.h"
#include "output/output.h"
#include "platform/fs.h"
#include "service/walk/per_file_search.h"
#include "service/walk/preprocess.h"
#include "support/process_caches.h"
#include "support/run_sorvik.h"
#include "support/search_harness.h"
#include "support/system_headers.h"
#include "support/walk_harness.h"

namespace sorvik {
namespace {

using testing::PatternOptions;
using testing::PatternSearch;
using testing::sortedLines;
using testing::TempDir;

class PreprocessWalk : public testing::WalkFixture {
 protected:
  PreprocessWalk() { env_.set("VOKA_UNCAP", "1"); }

  // Runs a shell line in the tree, in the C locale; its standard output.
  std::string shell(const std::string& line) {
    testing::RunOptions options;
    options.cwd = dir_.path();
    options.home = dir_.path();
    options.env = {{"LC_ALL", "C"}};
    testing::RunResult run = testing::runProgram("/bin/sh", {"-c", line}, options);
    EXPECT_LE(run.status, 1) << line << "\n" << run.err;
    return run.out;
  }

  // Walks `root` printing every matching line with its path and number.
  std::string walk(PatternSearch& search, std::string_view root) {
    search.settings.with_filename = true;
    search.settings.printer.output_mode = OutputMode::Lines;
    search.settings.printer.line_number = true;
    search.settings.preprocess = &preprocess_;
    search.prepare();
    testing::CapturedStdout out;
    configureOutputBudget();  // lifted: grep has no budget
    testing::TestWalk walk;
    walk.settings = search.settings;
    walk.searcher = &searcher_;
    EXPECT_EQ(walk.run({root}, 2), Error::None);
    return out.text();
  }

  testing::FreshProcessCaches caches_;
  PerFileSearcher searcher_;
  PreprocessSettings preprocess_ = [] {
    PreprocessSettings settings;
    settings.decompress = true;
    return settings;
  }();
};

// A tool planted in the searched tree is passed over for the one in an
// absolute PATH entry, and a file named like an option still decodes.
TEST_F(PreprocessWalk, PlantedToolNeverRunsAndOptionLikeNamesDecode) {
  TempDir outside;
  outside.write("plain.txt", "first\nthe needle line\nlast\n");
  shell("bzip2 -c '" + outside.join("plain.txt") + "' > ./-n.bz2");
  const std::string marker = outside.join("planted-ran");
  dir_.write("bzip2", "#!/bin/sh\necho planted > '" + marker + "'\necho planted\n");
  ::chmod(dir_.join("bzip2").c_str(), 0755);
  env_.set("PATH", ".::/usr/bin:/bin");
  PatternSearch search("needle", {.fixed = true});
  EXPECT_EQ(walk(search, "."), "-n.bz2:2:the needle line\n");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// Compressed copies of real headers give the lines grep gives over their
// decoded text.
TEST_F(PreprocessWalk, CompressedHeadersAgreeWithGrepOverTheDecodedText) {
  std::vector<std::string> names;
  std::size_t total = 0;
  for (const std::string& path : testing::systemHeaderPaths()) {
    if (total > (256u << 10)) break;
    // grep would call a file with a NUL binary and end an unended last line.
    Result<std::string> text = readWholeFile(path);
    if (!text || text->empty() || text->back() != '\n' || text->find('\0') != std::string::npos) continue;
    total += text->size();
    names.push_back("h" + std::to_string(names.size()) + ".h");
    shell("bzip2 -c '" + path + "' > " + names.back() + ".bz2");
  }
  TempDir decoded;
  std::string files;
  for (const std::string& name : names) {
    shell("bzcat " + name + ".bz2 > '" + decoded.join(name + ".bz2") + "'");
    files += " " + name + ".bz2";
  }
  struct Case {
    std::string grep_flags;
    std::string pattern;
    PatternOptions options;
  };
  const Case cases[] = {
      {"-F", "extern", {.fixed = true}},
      {"-E", "#define [A-Z_]+ +[0-9]+", {}},
      {"-E", "(unsigned|signed) (int|long)", {}},
  };
  for (const Case& c : cases) {
    const std::string expected =
        shell("cd '" + decoded.path() + "' && grep -Hn " + c.grep_flags + " -e '" + c.pattern + "'" + files);
    ASSERT_FALSE(expected.empty()) << c.pattern;
    PatternSearch search(c.pattern, c.options);
    EXPECT_EQ(sortedLines(walk(search, ".")), sortedLines(expected)) << c.pattern;
  }
}

}  // namespace
}  // namespace sorvik
