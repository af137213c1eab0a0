// A malformed charter ends a run through main with its report and status 2,
// wherever the run first reads it: resolving the corpus roots, or a walk
// meeting its first subdirectory. Walks hand the error back; none may carry
// on and answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_sorvik.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::RunOptions;
using testing::RunResult;
using testing::runSorvik;
using testing::TempDir;

const std::string kReport =
    "sorvik: .orbanex.toml:1: unknown key (the charter declares roots, skip, types)\n"
    "sorvik: try `roots = [...]` \xE2\x80\x94 `Roots` is not a charter key\n"
    "sorvik: note: --no-config ignores it for this run\n";

TEST(CharterRefusal, EndsTheRunWhereverTheCharterIsFirstRead) {
  TempDir home;
  TempDir project;
  project.mkdir(".git");
  project.write(".orbanex.toml", "Roots = [\"src\"]\n");
  const std::string body = "int twice(int x) {\n  return x + x;\n}\n";
  project.write("src/a.c", body);
  project.write("src/deeper/b.c", body);
  const std::vector<std::vector<std::string>> cases = {
      {"echoes"},                              // the corpus roots
      {"echoes", "src"},                       // the parallel load, then the serial one
      {"echoes", "--unit", "function", "src"},
      {"similar", "src/a.c", "src"},
      {"similar", "return x + x", "src"},      // the text road's own walk
  };
  for (const auto& args : cases) {
    RunResult run = runSorvik(args, RunOptions{project.path(), home.path(), {{"VOKA_NO_KEEP", "1"}}, ""});
    EXPECT_EQ(run.status, 2) << args[0] << ' ' << args.back();
    EXPECT_EQ(run.out, "") << args.back();
    EXPECT_EQ(run.err, kReport) << args.back();
  }
  RunResult ignored = runSorvik({"--no-config", "echoes", "src"},
                                RunOptions{project.path(), home.path(), {{"VOKA_NO_KEEP", "1"}}, ""});
  EXPECT_NE(ignored.status, 2) << ignored.err;
}

}  // namespace
}  // namespace sorvik
