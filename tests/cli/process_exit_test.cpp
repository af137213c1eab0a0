/*
 * Death tests for the fatal exits: each call runs in a child process that must exit with status 2,
 * and its whole stderr must match the anchored pattern, where parentheses are escaped because the
 * message is read as a regex.
 */
#include "cli/process_exit.h"

#include <gtest/gtest.h>

#include "config/diagnostics.h"

namespace sorvik {
namespace {

TEST(FatalExits, OutOfMemoryPrintsItsTwoLines) {
  EXPECT_EXIT(exitOutOfMemory(), ::testing::ExitedWithCode(2),
              "^oom: allocation failed\nvoka: note: scope the query \\(ROOT args\\) or raise the "
              "process memory limit\n$");
}

TEST(FatalExits, ErrorValueEndsWithItsName) {
  EXPECT_EXIT(exitWithError(Error::Corrupt), ::testing::ExitedWithCode(2), "^sorvik: Corrupt\n$");
  EXPECT_EXIT(exitWithError(Error::OutOfMemory), ::testing::ExitedWithCode(2), "^sorvik: OutOfMemory\n$");
}

TEST(FatalExits, SilentWhenTheStreamIsOff) {
  // With the diagnostic sink set to Off, the exit keeps status 2 but writes nothing at all.
  EXPECT_EXIT(
      {
        configureDiagnostics(DiagnosticPreset{DiagnosticSink::Off, 0, true, false});
        exitOutOfMemory();
      },
      ::testing::ExitedWithCode(2), "^$");
}

}  // namespace
}  // namespace sorvik
