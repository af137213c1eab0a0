// An answer that cannot be written fails the run; a reader that went away
// early does not.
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


class LostWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    project_.write("notes.txt", "xyzzy\n");
    // notes.txt gives the "similar xyzzy" case a file to find, alongside the copies project.
    testing::writeCopiesProject(project_, {"a.c", "b.c"});
  }

  RunResult run(const std::vector<std::string>& args, RunOptions options) const {
    options.cwd = project_.path();
    options.home = home_.path();
    // The keep is turned off so each run computes and writes its own answer.
    options.env = {{"VOKA_NO_KEEP", "1"}};
    return runSorvik(args, options);
  }

  // Every answer that writes to standard output, with the status it ends
  // with when the answer is read.
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // Both status cases end with 1 even when the answer is read, so the failure checks compare
  // against each case's own status.
  const std::vector<Case> cases_ = {
      {{"--version"}, 0},
      {{"--help"}, 0},
      {{"--schema"}, 0},
      {{"similar", "a.c"}, 0},
      {{"similar", "a.c", "--json"}, 0},
      {{"similar", "xyzzy"}, 0},
      {{"echoes", "--as", "copies"}, 0},
      {{"echoes", "--as", "copies", "--json"}, 0},
      {{"quote", "int total"}, 0},
      {{"quote", "int total", "--json"}, 0},
      {{"status"}, 1},
      {{"status", "--json"}, 1},
  };

  TempDir project_;
  TempDir home_;
};

TEST_F(LostWrite, AFullDeviceOrAClosedStdoutEndsTheRunWithStatusTwoAndOneLine) {
  struct Target {
    std::string path;
    std::string line;
  };
  const Target targets[] = {
      {"/dev/full", "sorvik: cannot write standard output: NoSpaceLeft\n"},
      {"-", "sorvik: cannot write standard output: NotOpenForWriting\n"},
  };
  for (const Case& c : cases_) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args.back() : ""));
    RunResult read = run(c.args, {});
    ASSERT_EQ(read.status, c.status) << read.err;
    // A non-empty answer shows that each case really writes to stdout before its write is made to
    // fail.
    ASSERT_FALSE(read.out.empty());
    EXPECT_EQ(read.err.find("cannot write"), std::string::npos);

    for (const Target& target : targets) {
      SCOPED_TRACE(target.path);
      RunOptions options;
      // /dev/full fails the write with no space, and the "-" target gives the run an unwritable
      // stdout. Both must end in status 2.
      options.stdout_path = target.path;
      RunResult lost = run(c.args, options);
      EXPECT_EQ(lost.status, 2) << lost.err;
      // Whatever the run says on stderr, the one line comes last and once.
      EXPECT_TRUE(lost.err.ends_with(target.line)) << lost.err;
      // The same first and last position means "cannot write" appears exactly once.
      EXPECT_EQ(lost.err.find("cannot write"), lost.err.rfind("cannot write")) << lost.err;
    }
  }
}

TEST_F(LostWrite, AReaderThatWentAwayIsNotAFailure) {
  for (const Case& c : cases_) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args.back() : ""));
    RunOptions closed;
    // A reader that closes early must leave the normal status and no write error.
    closed.close_stdout_early = true;
    RunResult gone = run(c.args, closed);
    EXPECT_EQ(gone.status, c.status) << gone.err;
    EXPECT_EQ(gone.err.find("cannot write"), std::string::npos) << gone.err;
  }
}

}  // namespace
}  // namespace sorvik
