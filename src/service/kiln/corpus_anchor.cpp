#include "service/kiln/corpus_anchor.h"

#include <atomic>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <new>
#include <sched.h>
#include <unistd.h>

#include "platform/stat_at.h"
#include "platform/threads.h"

namespace sorvik {
namespace {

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
  auto mine = dir_.stat();
  auto process = statPath(".");
  return mine && process && mine->device == process->device && mine->inode == process->inode;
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
  if (!anchor.set()) return statPath(path);
  return statPathAt(anchor.fd(), path);
}

}  // namespace sorvik
