/*
 * Runs a child with standard output on a raw-mode pseudo-terminal and standard error on a pipe,
 * and points this process's own descriptor 1 at such a terminal for a scope. openRawPty makes the
 * pair and drainMaster empties the nonblocking master. runProgramUnderPty reuses the plain
 * runner's environment and argument builders, polls both outputs until the stderr pipe ends, then
 * reaps the child and takes what is left on the master. StdoutOnPty saves descriptor 1 with dup
 * and puts it back in finish; the destructor also calls finish, so a second call returns an empty
 * string.
 */
#include "support/pty.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

namespace sorvik::testing {
namespace {

struct PtyPair {
  int master = -1;
  int slave = -1;
};

// A raw-mode pty whose slave end is open here as well, so the master never
// reports a hang-up before the child has opened its side.
PtyPair openRawPty() {
  PtyPair pair;
  // O_CLOEXEC keeps both ends from leaking into a child past execve; the child gets the slave only
  // through dup2, which gives descriptor 1 without that flag.
  pair.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pair.master < 0 || ::grantpt(pair.master) != 0 || ::unlockpt(pair.master) != 0)
    throw std::runtime_error("no pseudo-terminal");
  const char* name = ::ptsname(pair.master);
  if (!name) throw std::runtime_error("no pseudo-terminal name");
  pair.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pair.slave < 0) throw std::runtime_error("cannot open the pseudo-terminal");
  // cfmakeraw turns off echo and output processing, so a written "\n" is not turned into "\r\n" on
  // the master side.
  termios mode{};
  ::tcgetattr(pair.slave, &mode);
  ::cfmakeraw(&mode);
  ::tcsetattr(pair.slave, TCSANOW, &mode);
  ::fcntl(pair.master, F_SETFL, ::fcntl(pair.master, F_GETFL) | O_NONBLOCK);
  return pair;
}

// Reads whatever the master holds now.
void drainMaster(int master, std::string& out) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    // A read cut short by a signal is retried; 0, EAGAIN and EIO all end the drain.
    if (n < 0 && errno == EINTR) continue;
    return;  // EAGAIN: empty for now; EIO: no slave left
  }
}

}  // namespace

RunResult runProgramUnderPty(const std::string& program, const std::vector<std::string>& args,
                             const RunOptions& options) {
  PtyPair pty = openRawPty();
  int err_pipe[2];
  // The strings below must stay alive until execve in the child, because pointerArray only points
  // into them.
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) std::abort();

  std::vector<std::string> env_strings = childEnvironment(options);
  std::vector<char*> envp = pointerArray(env_strings);
  std::vector<std::string> argv_strings = childArguments(program, args);
  std::vector<char*> argv = pointerArray(argv_strings);

  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    // Standard input is /dev/null, so the child reads end of file at once.
    int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::dup2(null_in, 0);
    ::dup2(pty.slave, 1);
    ::dup2(err_pipe[1], 2);
    // A failed chdir exits with 127, the same status as a failed execve.
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(127);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(err_pipe[1]);

  RunResult result;
  char buffer[65536];
  // Standard error closes when the child ends; standard output is drained
  // alongside so a long write never blocks the child.
  for (;;) {
    // Only the stderr pipe ends the loop: the parent keeps the slave open, so the master never
    // signals a hang-up.
    pollfd fds[2] = {{err_pipe[0], POLLIN, 0}, {pty.master, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents & POLLIN) drainMaster(pty.master, result.out);
    // POLLHUP and POLLERR are read too, so the read that returns 0 at end of file ends the loop.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = ::read(err_pipe[0], buffer, sizeof buffer);
      if (n > 0) {
        result.err.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
  }
  ::close(err_pipe[0]);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // Catches bytes that reached the master between the last poll and the child's exit.
  drainMaster(pty.master, result.out);
  ::close(pty.slave);
  ::close(pty.master);
  // For example, a child killed by SIGKILL (9) gives 137.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

RunResult runSorvikUnderPty(const std::vector<std::string>& args, const RunOptions& options) {
  return runProgramUnderPty(SORVIK_BINARY, args, options);
}

// Descriptor 1 is saved with dup before dup2 replaces it, so finish can put it back.
StdoutOnPty::StdoutOnPty() {
  PtyPair pty = openRawPty();
  master_ = pty.master;
  slave_ = pty.slave;
  saved_stdout_ = ::dup(1);
  ::dup2(slave_, 1);
}

StdoutOnPty::~StdoutOnPty() { finish(); }

std::string StdoutOnPty::finish() {
  std::string out;
  if (saved_stdout_ < 0) return out;
  ::dup2(saved_stdout_, 1);
  ::close(saved_stdout_);
  saved_stdout_ = -1;
  // Descriptor 1 no longer refers to the slave, and the slave stays open until after this, so the
  // drain stops at EAGAIN rather than EIO.
  drainMaster(master_, out);
  ::close(slave_);
  ::close(master_);
  return out;
}

}  // namespace sorvik::testing
