// Child processes that read an open file and whose standard output and
// error come back through pipes read together, so neither can fill and
// stall the child.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/fs.h"
#include "platform/result.h"

namespace sorvik {

// The program a name stands for. A name holding '/' is used as it is. Any
// other name is looked up only in the absolute directories of `path_list`
// (a PATH value; the system's default path when none): never in the current
// directory, an empty entry or a relative one, which would run a program
// from whatever tree is being searched. None when no executable file is
// found.
std::optional<std::string> findProgram(std::string_view name,
                                       std::optional<std::string_view> path_list);

// A path handed to a program as an operand: one beginning with '-' would
// read as an option, so it gets "./" in front.
std::string operandPath(std::string_view path);

// A started child; killed and reaped on destruction unless already waited.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Starts `argv` (argv[0] resolved with findProgram against PATH), its
  // standard input `input_fd` (or /dev/null when negative), its standard
  // output and error two pipes, its current directory the spawning thread's
  // path base. FileNotFound when no program answers the name.
  static Result<ChildProcess> spawn(std::span<const std::string> argv, int input_fd);

  // Reads both pipes until both end. Fails with StreamTooLong when standard
  // output passes `max_output` or standard error `max_error` bytes (the
  // child is then killed), and with the pipe's error when a read fails.
  Error collect(std::size_t max_output, std::size_t max_error);

  // Reaps the child: its exit code after a normal exit, -1 after a signal.
  Result<int> wait();
  void kill();

  std::string& output() { return output_; }
  std::string& errorText() { return error_text_; }

 private:
  pid_t pid_ = -1;
  FileHandle out_;
  FileHandle err_;
  std::string output_;
  std::string error_text_;
};

}  // namespace sorvik
