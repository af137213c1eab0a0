// Pseudo-terminals for tests that need standard output to be a real
// terminal: running the built binary with its stdout on a pty, and pointing
// this process's own stdout at one for a scope. The pty is in raw mode, so
// the bytes read back are exactly the bytes written.
#pragma once

#include <string>
#include <vector>

#include "support/run_sorvik.h"

namespace sorvik::testing {

// Like runSorvik, but standard output is a pty (RunResult::out holds what
// arrived on it); standard error is a pipe, standard input is empty.
RunResult runSorvikUnderPty(const std::vector<std::string>& args, const RunOptions& options);
RunResult runProgramUnderPty(const std::string& program, const std::vector<std::string>& args,
                             const RunOptions& options);

// Points file descriptor 1 at a fresh pty until finish() or destruction.
class StdoutOnPty {
 public:
  StdoutOnPty();
  ~StdoutOnPty();
  StdoutOnPty(const StdoutOnPty&) = delete;
  StdoutOnPty& operator=(const StdoutOnPty&) = delete;

  // Restores the old standard output and returns what was written meanwhile.
  std::string finish();

 private:
  int master_ = -1;
  int slave_ = -1;
  int saved_stdout_ = -1;
};

}  // namespace sorvik::testing
