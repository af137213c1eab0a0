/*
 * Creates FIFOs and runs work under a watchdog that frees readers stuck opening them.
 */
#include "support/fifo_guard.h"

#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace sorvik::testing {

void makeFifo(const std::string& path) {
  ::unlink(path.c_str());
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

bool finishesWithin(std::chrono::milliseconds limit, std::span<const std::string> fifos,
                    const std::function<void()>& work) {
  // std::launch::async forces a separate thread, so the wait can time out while the work is
  // blocked.
  std::future<void> done = std::async(std::launch::async, work);
  if (done.wait_for(limit) == std::future_status::ready) {
    done.get();
    return true;
  }
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    for (const std::string& fifo : fifos) {
      // A non-blocking open for writing succeeds only when a reader is present, and it releases
      // that reader's blocked open.
      int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  }
  done.get();
  return false;
}

}  // namespace sorvik::testing
