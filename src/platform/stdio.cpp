#include "platform/stdio.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace sorvik {

std::size_t writeAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t chunk = bytes.size() - done;
    if (chunk > (std::size_t{1} << 30)) chunk = std::size_t{1} << 30;
    ssize_t n = ::write(fd, bytes.data() + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void ignoreBrokenPipeSignal() { ::signal(SIGPIPE, SIG_IGN); }

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

}  // namespace sorvik
