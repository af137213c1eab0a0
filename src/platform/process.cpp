/*
 * Finds programs on a colon-separated directory list and runs them with posix_spawn. spawn gives
 * the child stdin from a caller's descriptor or /dev/null and stdout and stderr through
 * close-on-exec pipes, starts it in the thread's path base, and returns a ChildProcess that owns
 * the nonblocking read ends and the pid. collect polls both pipes until each reaches end of file,
 * accumulating output up to per-stream limits; wait reaps the child and returns its exit code.
 * kill, also run on destruction and move-assignment, closes the pipes, sends SIGKILL and reaps.
 * Calling collect before wait keeps a child that fills a pipe from blocking forever.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "platform/environment.h"
#include "platform/path_base.h"

extern char** environ;

namespace sorvik {
namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to an executable regular file qualifies; access then checks
  // execute permission.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::string defaultPathList() {
  std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
  // confstr returns 0 when the system has no default search path.
  if (size == 0) return "/bin:/usr/bin";
  std::string value(size, '\0');
  ::confstr(_CS_PATH, value.data(), size);
  // The size confstr reports counts the terminating NUL, which is dropped here.
  value.resize(size - 1);
  return value;
}

// Reads what the pipe holds into `sink`; false at its end.
Result<bool> drain(FileHandle& pipe, std::string& sink) {
  std::array<char, 64 * 1024> chunk;
  Result<std::size_t> got = pipe.read(chunk);
  // WouldBlock on the nonblocking pipe means nothing to read yet, so it reports more to come
  // rather than an end.
  if (!got.ok()) return got.error() == Error::WouldBlock ? Result<bool>(true) : got.error();
  if (*got == 0) {
    // Closing the handle at end of file is what collect's loop checks to stop polling that stream.
    pipe.close();
    return false;
  }
  sink.append(chunk.data(), *got);
  return true;
}

// Owns the action list and attributes so every return from spawn destroys them.
struct SpawnResources {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnResources() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnResources() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

}  // namespace

std::optional<std::string> findProgram(std::string_view name,
                                       std::optional<std::string_view> path_list) {
  if (name.empty()) return std::nullopt;
  // A name holding a slash is returned as given, neither searched for nor checked.
  if (name.find('/') != std::string_view::npos) return std::string(name);
  std::string fallback;
  if (!path_list) {
    fallback = defaultPathList();
    path_list = fallback;
  }
  std::string_view rest = *path_list;
  while (true) {
    std::size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // Empty and relative entries are skipped, so the current directory is never searched.
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate(dir);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      if (isExecutableFile(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

std::string operandPath(std::string_view path) {
  // A leading '-' would read as an option; "-x" becomes "./-x", the same file.
  if (!path.empty() && path.front() == '-') return "./" + std::string(path);
  return std::string(path);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      output_(std::move(other.output_)),
      error_text_(std::move(other.error_text_)) {
  // The source keeps no child, so its destructor kills nothing.
  other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child this object held is killed and reaped before it takes the other's.
    kill();
    pid_ = other.pid_;
    other.pid_ = -1;
    out_ = std::move(other.out_);
    err_ = std::move(other.err_);
    output_ = std::move(other.output_);
    error_text_ = std::move(other.error_text_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { kill(); }

Result<ChildProcess> ChildProcess::spawn(std::span<const std::string> argv, int input_fd) {
  if (argv.empty()) return Error::InvalidArgument;
  // When PATH is unset, findProgram falls back to the system's default list.
  std::optional<std::string> program = findProgram(argv[0], getEnv("PATH"));
  if (!program) return Error::FileNotFound;

  int out_pipe[2];
  int err_pipe[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child; the dup2 actions give it plain copies
  // on descriptors 1 and 2.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return errorFromErrno(errno);
  FileHandle out_read(out_pipe[0]), out_write(out_pipe[1]);
  // If this second pipe fails, the first pipe's handles close on return.
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return errorFromErrno(errno);
  FileHandle err_read(err_pipe[0]), err_write(err_pipe[1]);

  SpawnResources spawn;
  if (input_fd >= 0) {
    posix_spawn_file_actions_adddup2(&spawn.actions, input_fd, STDIN_FILENO);
  } else {
    // Without an input descriptor the child reads end of file rather than the caller's stdin.
    posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&spawn.actions, out_write.fd(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&spawn.actions, err_write.fd(), STDERR_FILENO);
  // The child starts where the spawning thread's relative paths lead.
  if (const int base = pathBaseFd(); base != AT_FDCWD) posix_spawn_file_actions_addfchdir_np(&spawn.actions, base);
  // The host may block signals or ignore SIGPIPE; the child starts clean.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&spawn.attributes, &none);
  posix_spawnattr_setsigdefault(&spawn.attributes, &defaults);
  // Without these flags the mask and default-signal settings are ignored.
  posix_spawnattr_setflags(&spawn.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  ChildProcess child;
  int rc = ::posix_spawn(&child.pid_, program->c_str(), &spawn.actions, &spawn.attributes,
                         args.data(), environ);
  if (rc != 0) {
    // The pid is cleared so the destructor's kill sends no signal and reaps nothing.
    child.pid_ = -1;
    return errorFromErrno(rc);
  }
  // Only the child may hold the write ends, so the pipes end when it does.
  out_write.close();
  err_write.close();
  ::fcntl(out_read.fd(), F_SETFL, O_NONBLOCK);
  ::fcntl(err_read.fd(), F_SETFL, O_NONBLOCK);
  child.out_ = std::move(out_read);
  child.err_ = std::move(err_read);
  return child;
}

Error ChildProcess::collect(std::size_t max_output, std::size_t max_error) {
  while (out_.valid() || err_.valid()) {
    // A closed handle has fd -1, which poll ignores, so one finished stream does not stop the
    // other being polled.
    std::array<pollfd, 2> fds{{{out_.fd(), POLLIN, 0}, {err_.fd(), POLLIN, 0}}};
    // No timeout: poll returns only on data, end of file, an error or a signal, and EINTR simply
    // polls again.
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return errorFromErrno(errno);
    }
    struct Stream {
      pollfd& polled;
      FileHandle& pipe;
      std::string& sink;
      std::size_t limit;
    };
    for (Stream s : {Stream{fds[0], out_, output_, max_output},
                     Stream{fds[1], err_, error_text_, max_error}}) {
      // A hang-up also sets revents, so drain reads 0 and closes that stream.
      if (!s.pipe.valid() || s.polled.revents == 0) continue;
      Result<bool> more = drain(s.pipe, s.sink);
      if (!more.ok()) return more.error();
      // The limit is checked after appending, so a sink can pass it by up to one 64 KiB chunk
      // before the child is killed.
      if (s.sink.size() > s.limit) {
        kill();
        return Error::StreamTooLong;
      }
    }
  }
  // Both pipes have ended; the child may still be running until wait reaps it.
  return Error::None;
}

Result<int> ChildProcess::wait() {
  if (pid_ < 0) return Error::InvalidArgument;
  int status = 0;
  // EINTR retries the wait; any other error drops the pid, since it cannot be reaped.
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) {
      int err = errno;
      pid_ = -1;
      return errorFromErrno(err);
    }
  }
  pid_ = -1;
  // A child ended by a signal, not an exit, gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::kill() {
  out_.close();
  err_.close();
  // The pipes are closed even when no child remains to signal.
  if (pid_ < 0) return;
  ::kill(pid_, SIGKILL);
  (void)wait();
}

}  // namespace sorvik
