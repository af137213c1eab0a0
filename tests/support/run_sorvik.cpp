/*
 * Runs a program as its own process with a controlled environment, arguments, working directory
 * and standard streams, and collects its stdout, stderr and exit status. childEnvironment and
 * childArguments make the strings, and pointerArray turns them into the null-terminated arrays
 * execve takes; the pty runner uses the same three. runProgram writes all of stdin_data first and
 * closes it, then polls stdout and stderr until both reach end of file, then reaps the child.
 */
#include "support/run_sorvik.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sorvik::testing {

// Only the variables built here reach the child: PATH from this process (or a fallback), HOME when
// given, a default ASAN_OPTIONS unless the test gives one, then every entry of options.env in
// order. A name given twice appears twice.
std::vector<std::string> childEnvironment(const RunOptions& options) {
  std::vector<std::string> env;
  const char* path = std::getenv("PATH");
  env.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
  if (!options.home.empty()) env.push_back("HOME=" + options.home);
  // Sanitizer reports from the child must not be mistaken for its stderr
  // text; a test may give options of its own instead.
  bool own_sanitizer_options = false;
  for (const auto& entry : options.env) own_sanitizer_options |= entry.first == "ASAN_OPTIONS";
  if (!own_sanitizer_options) env.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=0");
  for (const auto& [name, value] : options.env) env.push_back(name + "=" + value);
  return env;
}

// argv[0] is the program path itself.
std::vector<std::string> childArguments(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// The pointers go into each string's buffer, so the strings must not be resized or destroyed
// before execve; the final nullptr ends the array as execve requires.
std::vector<char*> pointerArray(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& entry : strings) pointers.push_back(entry.data());
  pointers.push_back(nullptr);
  return pointers;
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
  int out_pipe[2], err_pipe[2], in_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC) || ::pipe2(in_pipe, O_CLOEXEC))
    std::abort();

  std::vector<std::string> env_strings = childEnvironment(options);
  std::vector<char*> envp = pointerArray(env_strings);
  std::vector<std::string> argv_strings = childArguments(program, args);
  std::vector<char*> argv = pointerArray(argv_strings);

  // Closed before the fork: the child's inherited copy goes at exec, so no
  // reader is left by the time it writes.
  if (options.close_stdout_early) ::close(out_pipe[0]);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    // "-" closes descriptor 1 after the dup2, so the child starts with no standard output at all.
    if (options.stdout_path == "-") {
      ::close(1);
    } else if (!options.stdout_path.empty()) {
      // Opened without O_CREAT, so the file must already exist; a failure exits with 127.
      int fd = ::open(options.stdout_path.c_str(), O_WRONLY);
      if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(127);
      ::close(fd);
    }
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(127);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // open_count counts the read ends still polled; an entry with fd -1 is ignored by poll.
  int open_count = options.close_stdout_early ? 1 : 2;
  pollfd fds[2] = {{options.close_stdout_early ? -1 : out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};

  // Feed stdin, then close it so the child sees end of file.
  std::size_t fed = 0;
  ::signal(SIGPIPE, SIG_IGN);
  while (fed < options.stdin_data.size()) {
    ssize_t n = ::write(in_pipe[1], options.stdin_data.data() + fed, options.stdin_data.size() - fed);
    // On a failed or empty write the rest of stdin_data is dropped and the pipe is closed anyway.
    if (n <= 0) break;
    fed += static_cast<std::size_t>(n);
  }
  ::close(in_pipe[1]);

  RunResult result;
  // The sinks line up with fds: 0 is stdout, 1 is stderr.
  std::string* sinks[2] = {&result.out, &result.err};
  char buffer[65536];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR count as readable so the closing read (0 or an error) retires the
      // descriptor.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        // poll skips a negative fd from now on, and the loop ends when both ends are retired.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // Exit code, or 128 plus the signal number: SIGTERM (15) gives 143.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

RunResult runSorvik(const std::vector<std::string>& args, const RunOptions& options) {
  return runProgram(SORVIK_BINARY, args, options);
}

}  // namespace sorvik::testing
