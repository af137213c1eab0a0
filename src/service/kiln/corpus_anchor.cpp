#include "service/kiln/corpus_anchor.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <exception>
#include <fcntl.h>
#include <new>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/number_text.h"
#include "platform/threads.h"

namespace sorvik {
namespace {

FileStat statOf(const struct stat& st) {
  FileStat out;
  if (S_ISREG(st.st_mode)) out.kind = FileKind::File;
  else if (S_ISDIR(st.st_mode)) out.kind = FileKind::Directory;
  else if (S_ISLNK(st.st_mode)) out.kind = FileKind::SymLink;
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  out.ctime_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  out.device = st.st_dev;
  out.inode = st.st_ino;
  return out;
}

std::atomic<bool> g_refuse_threads{false};

// On a thread of its own: a current directory of the thread's own (threads
// it starts share it), set to the anchor's.
bool enterAnchor(int fd) {
  if (g_refuse_threads.load(std::memory_order_relaxed)) return false;
  return ::unshare(CLONE_FS) == 0 && ::fchdir(fd) == 0;
}

}  // namespace

Result<CorpusAnchor> CorpusAnchor::ofCurrentDirectory() {
  int fd;
  do fd = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return errorFromErrno(errno);
  CorpusAnchor anchor;
  anchor.dir_ = FileHandle(fd);
  return anchor;
}

bool CorpusAnchor::isProcessDirectory() const {
  if (!set()) return true;
  struct stat mine{};
  struct stat process{};
  if (::fstat(dir_.fd(), &mine) != 0 || ::stat(".", &process) != 0) return false;
  return mine.st_dev == process.st_dev && mine.st_ino == process.st_ino;
}

Error runAnchored(const CorpusAnchor& anchor, const std::function<void()>& body) {
  if (!anchor.set()) {
    body();
    return Error::None;
  }
  bool ran = false;
  std::exception_ptr thrown;
  try {
    Thread thread = Thread::start([&] {
      if (!enterAnchor(anchor.fd())) return;
      ran = true;
      // Nothing may leave a thread by an exception: that ends the process.
      try {
        body();
      } catch (...) {
        thrown = std::current_exception();
      }
    });
    thread.join();
  } catch (const std::bad_alloc&) {
    // The thread's body could not be allocated: no thread ran.
  }
  if (thrown) std::rethrow_exception(thrown);
  if (ran) return Error::None;
  // No thread with a directory of its own (a sandbox may refuse unshare):
  // the calling thread serves while the process is where the host opened.
  if (!anchor.isProcessDirectory()) return Error::Unsupported;
  body();
  return Error::None;
}

void refuseAnchorThreadsForTest(bool refuse) { g_refuse_threads.store(refuse); }

Result<FileStat> statAnchored(const CorpusAnchor& anchor, std::string_view path) {
  if (!anchor.set() || path.empty() || path.front() == '/') return statPath(path);
  if (path.size() >= PATH_MAX) {
    // Too long for one call: the platform reaches it in pieces from the
    // anchor's directory as the system names it.
    std::string through_fd = "/proc/self/fd/";
    appendUnsignedDecimal(through_fd, static_cast<std::uint64_t>(anchor.fd()));
    through_fd += '/';
    through_fd += path;
    return statPath(through_fd);
  }
  if (path.find('\0') != std::string_view::npos) return Error::FileNotFound;
  const std::string c(path);
  struct stat st{};
  if (::fstatat(anchor.fd(), c.c_str(), &st, 0) != 0) return errorFromErrno(errno);
  return statOf(st);
}

}  // namespace sorvik
