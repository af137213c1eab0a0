/*
 * Tests program lookup along a path list, option-proof operand names and ChildProcess: spawning sh
 * with an optional input descriptor, collecting standard output and error under byte limits, and
 * waiting for the exit code. runShell calls spawn, collect, output, errorText and wait in that
 * order and skips wait when collect fails.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/scoped_cwd.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::ScopedCwd;
using testing::TempDir;

TEST(Process, ProgramsAreFoundOnlyInAbsolutePathEntries) {
  TempDir dir;
  dir.write("bin/tool", "#!/bin/sh\n");
  ::chmod(dir.join("bin/tool").c_str(), 0755);
  // Only bin/tool is executable; plain/tool is an ordinary file and dirs/tool a directory, both of
  // which lookup must pass over.
  dir.write("plain/tool", "not executable\n");
  dir.mkdir("dirs/tool");
  const std::string bin = dir.join("bin");
  const std::string found = bin + "/tool";
  // The current directory holds an executable "tool" too: it must never be
  // picked through ".", an empty entry or a relative one.
  ScopedCwd cwd(bin);
  struct Case {
    std::string path_list;
    // The absolute path lookup should return, or nullopt when no entry qualifies.
    std::optional<std::string> want;
  };
  // Empty, "." and relative entries are never searched; empty entries before an absolute one do
  // not stop the search, and an entry's trailing slash is not doubled in the result.
  const Case cases[] = {
      {bin, found},
      {bin + "/", found},
      {"", std::nullopt},
      {".", std::nullopt},
      {":", std::nullopt},
      {"::" + bin, found},
      {"../bin", std::nullopt},
      {dir.join("plain") + ":" + dir.join("dirs") + ":" + bin, found},
      {dir.join("plain") + ":" + dir.join("dirs"), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(findProgram("tool", c.path_list), c.want) << c.path_list;
  // "./tool", which holds a slash, comes back as given even with an empty list.
  EXPECT_EQ(findProgram("./tool", std::string_view("")), "./tool");
  EXPECT_EQ(findProgram("", bin), std::nullopt);
  // No list at all is not the same as an empty one: sh is found.
  EXPECT_TRUE(findProgram("sh", std::nullopt).has_value());
}

TEST(Process, OperandsThatLookLikeOptionsGetADotSlash) {
  // A leading dash, even a lone "-", gets "./" so the operand cannot pass for an option; a dash
  // after a slash, or no dash, leaves the name alone.
  EXPECT_EQ(operandPath("-n.bz2"), "./-n.bz2");
  EXPECT_EQ(operandPath("-"), "./-");
  EXPECT_EQ(operandPath("a/-v.txt"), "a/-v.txt");
  EXPECT_EQ(operandPath("plain.txt"), "plain.txt");
}

// collected holds collect's result; exit_code stays empty when collect or wait failed.
struct ShellRun {
  Error collected = Error::None;
  std::string out;
  std::string err;
  std::optional<int> exit_code;
};

// The default limits of 16 MiB per stream are far above anything these scripts print except the
// endless cat.
ShellRun runShell(const std::string& script, int input_fd = -1, std::size_t max_output = 1 << 24,
             std::size_t max_error = 1 << 24) {
  const std::vector<std::string> argv{"sh", "-c", script};
  Result<ChildProcess> child = ChildProcess::spawn(argv, input_fd);
  EXPECT_TRUE(child.ok());
  // A failed spawn gives a default ShellRun after the EXPECT has recorded the failure.
  if (!child.ok()) return {};
  ShellRun run;
  run.collected = child->collect(max_output, max_error);
  run.out = child->output();
  run.err = child->errorText();
  // wait is only called after a full collect.
  if (run.collected == Error::None) {
    Result<int> code = child->wait();
    if (code.ok()) run.exit_code = *code;
  }
  return run;
}

TEST(Process, ChildReadsTheOpenFileAndBothStreamsComeBack) {
  TempDir dir;
  dir.write("input.txt", "from the file\n");
  Result<FileHandle> input = FileHandle::openRead(dir.join("input.txt"));
  ASSERT_TRUE(input.ok());
  // The child's standard input is the opened file, so cat copies it, and exit 3 comes back as the
  // code.
  ShellRun run = runShell("cat; echo oops >&2; exit 3", input->fd());
  EXPECT_EQ(run.collected, Error::None);
  EXPECT_EQ(run.out, "from the file\n");
  EXPECT_EQ(run.err, "oops\n");
  EXPECT_EQ(run.exit_code, 3);

  // Without an input descriptor cat meets the end of input at once and the script goes on.
  ShellRun no_input = runShell("cat; echo done");
  EXPECT_EQ(no_input.out, "done\n");
  EXPECT_EQ(no_input.exit_code, 0);
  // A child ended by a signal reports -1 instead of an exit status.
  EXPECT_EQ(runShell("kill -9 $$").exit_code, -1);
}

TEST(Process, BothPipesAreDrainedTogether) {
  // A megabyte on standard error before anything on standard output: a
  // reader that waited for standard output to end first would stall.
  ShellRun run = runShell("head -c 1000000 /dev/zero >&2; head -c 1000000 /dev/zero");
  EXPECT_EQ(run.collected, Error::None);
  EXPECT_EQ(run.err.size(), 1000000u);
  EXPECT_EQ(run.out.size(), 1000000u);
  EXPECT_EQ(run.exit_code, 0);
}

TEST(Process, StreamsPastTheirLimitStopTheChild) {
  struct Case {
    std::string script;
    std::size_t max_output;
    std::size_t max_error;
  };
  // Endless output on either stream ends in StreamTooLong, and 65537 bytes already pass a limit of
  // 65536.
  const Case cases[] = {
      {"cat /dev/zero", 100000, 65536},
      {"cat /dev/zero >&2", 100000, 65536},
      {"head -c 65537 /dev/zero >&2", 100000, 65536},
  };
  for (const Case& c : cases) {
    ShellRun run = runShell(c.script, -1, c.max_output, c.max_error);
    EXPECT_EQ(run.collected, Error::StreamTooLong) << c.script;
  }
  // Exactly the limit passes, and a zero limit on standard output holds when nothing is written
  // there.
  EXPECT_EQ(runShell("head -c 65536 /dev/zero >&2", -1, 0, 65536).collected, Error::None);
}

TEST(Process, UnknownProgramFailsToStart) {
  const std::vector<std::string> argv{"sorvik-no-such-program"};
  // spawn itself fails with FileNotFound, before any child output or exit code.
  EXPECT_EQ(ChildProcess::spawn(argv, -1).error(), Error::FileNotFound);
}

}  // namespace
}  // namespace sorvik
