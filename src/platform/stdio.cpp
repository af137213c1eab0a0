/*
 * Loops write until every byte is out or a failure stops it, reporting how far it got; the other
 * helpers wrap signal and isatty.
 */
#include "platform/stdio.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

#include "platform/fs.h"

namespace sorvik {

WriteOutcome writeAll(int fd, std::string_view bytes) {
  WriteOutcome outcome;
  while (outcome.written < bytes.size()) {
    std::size_t chunk = bytes.size() - outcome.written;
    // Caps each write at 2^30 bytes: a 3 GiB buffer goes out in at least three writes.
    if (chunk > (std::size_t{1} << 30)) chunk = std::size_t{1} << 30;
    ssize_t n = ::write(fd, bytes.data() + outcome.written, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A descriptor that was closed or opened for reading only.
      outcome.error = errno == EBADF ? Error::NotOpenForWriting : errorFromErrno(errno);
      break;
    }
    // A write moving nothing would loop forever, so it ends as an I/O error.
    if (n == 0) {
      outcome.error = Error::InputOutput;
      break;
    }
    outcome.written += static_cast<std::size_t>(n);
  }
  return outcome;
}

void ignoreBrokenPipeSignal() { ::signal(SIGPIPE, SIG_IGN); }

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

}  // namespace sorvik
