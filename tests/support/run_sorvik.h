// Runs the built sorvik binary the way a user would: its own process, a
// chosen working directory, a small controlled environment with HOME in a
// temporary directory, and stdout, stderr and the exit status captured.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sorvik::testing {

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal
};

struct RunOptions {
  std::string cwd;  // empty: the test's current directory
  std::string home; // required for end-to-end runs: a temporary directory
  std::vector<std::pair<std::string, std::string>> env;  // added to PATH and HOME
  std::string stdin_data;
  // When set, the child's stdout is this file (e.g. /dev/full) instead of
  // the captured pipe; "-" starts the child with stdout closed.
  std::string stdout_path = {};
  // The reader of the child's stdout goes away before the child writes, as
  // `| head -1` does once it has its line.
  bool close_stdout_early = false;
};

// The child's environment ("NAME=value") and argument vector, as both
// runners hand them to execve.
std::vector<std::string> childEnvironment(const RunOptions& options);
std::vector<std::string> childArguments(const std::string& program, const std::vector<std::string>& args);
// NUL-terminated pointer arrays over strings that outlive them.
std::vector<char*> pointerArray(std::vector<std::string>& strings);

RunResult runSorvik(const std::vector<std::string>& args, const RunOptions& options);
// Runs any program with the same capture.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options);

}  // namespace sorvik::testing
