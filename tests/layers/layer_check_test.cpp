// The layering check on a small tree of its own: an include that runs up a
// layer fails it from any depth of a folder's rooms, and one that runs down
// passes.

#include <gtest/gtest.h>

#include <string>

#include "support/run_sorvik.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

// Runs the layering script on the tree, with the child's home set to the tree as well, and returns
// its exit status and output.
testing::RunResult runCheck(const testing::TempDir& tree) {
  testing::RunOptions options;
  options.home = tree.path();
  return testing::runProgram(SORVIK_PYTHON3, {std::string(SORVIK_SOURCE_DIR) + "/scripts/check_layers.py", tree.path()},
                             options);
}

// Three layers, each naming the layers below it: regex may include platform, and match may include
// both.
void writeLayers(const testing::TempDir& tree) {
  tree.write("cmake/Layers.cmake",
             "sorvik_layer(platform)\n"
             "sorvik_layer(regex platform)\n"
             "sorvik_layer(match platform regex)\n");
  tree.write("src/platform/fs.h", "#pragma once\n");
}

TEST(LayerCheck, RoomsBelongToTheirLayer) {
  // Without a configured interpreter the check cannot run, so the test is skipped rather than
  // failed.
  if (std::string(SORVIK_PYTHON3).empty()) GTEST_SKIP() << "no python3 found at configure time";
  struct Case {
    const char* file;
    const char* include;
    bool passes;
  };
  const Case cases[] = {
      {"src/match/drivers/a.cpp", "regex/syntax/parse_regex.h", true},
      {"src/match/drivers/deep/a.cpp", "platform/fs.h", true},
      {"src/match/drivers/a.cpp", "match/nfa/b.h", true},
      {"src/regex/syntax/a.cpp", "match/drivers/b.h", false},
      {"src/regex/a/b/c/d.h", "match/x.h", false},
      {"src/platform/io/a.cpp", "regex/x.h", false},
  };
  for (const Case& c : cases) {
    testing::TempDir tree;
    writeLayers(tree);
    tree.write(c.file, std::string("#include \"") + c.include + "\"\n");
    testing::RunResult run = runCheck(tree);
    EXPECT_EQ(run.status == 0, c.passes) << c.file << " -> " << c.include << "\n" << run.out;
    if (!c.passes) {
      EXPECT_NE(run.out.find(std::string(c.file).substr(4) + ":1:"), std::string::npos) << run.out;
    }
  }
}

// A process-ending call in the match layer fails the check with status 1, and the message names
// the file and line.
TEST(LayerCheck, ProcessExitsBelowTheCommandLineFail) {
  if (std::string(SORVIK_PYTHON3).empty()) GTEST_SKIP() << "no python3 found at configure time";
  testing::TempDir tree;
  writeLayers(tree);
  tree.write("src/match/muster/a.cpp", "void f() { exitOutOfMemory(); }\n");
  testing::RunResult run = runCheck(tree);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("match/muster/a.cpp:1: only src/cli ends the process"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace sorvik
