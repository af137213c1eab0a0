#include "platform/self_exe.h"

#include <cerrno>
#include <unistd.h>

#include "platform/fs.h"

namespace sorvik {

Result<std::string> selfExePath() {
  // The link names the file the kernel started, whatever argv[0] says.
  std::string path(4096, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return errorFromErrno(errno);
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return path;
    }
    if (path.size() >= 98'302) return Error::NameTooLong;
    path.resize(path.size() * 2);
  }
}

}  // namespace sorvik
