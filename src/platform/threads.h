// Threads, locks and processor topology. Every thread gets a 16 MiB stack and
// is joined before its results are used; none outlives the call that made it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace sorvik {

class ThreadStacks;

inline constexpr std::size_t kThreadStackBytes = 16u << 20;

// Processors this process may run on (the affinity mask), at least 1.
unsigned processorCount();

// A joined-on-destruction thread. Creation can fail (resources); callers then
// do the work themselves, so a failed start never fails an operation.
class Thread {
 public:
  Thread() = default;
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread() { join(); }

  // Starts `body` on a new thread, whose relative paths resolve from the
  // starter's path base (path_base.h); returns an empty (not joinable) Thread
  // when the platform refuses.
  static Thread start(std::function<void()> body);
  // start on one of `stacks` (a new one when none is kept), given back when
  // the thread is joined; the stacks must outlive the thread.
  static Thread startOn(ThreadStacks& stacks, std::function<void()> body);

  bool joinable() const { return started_; }
  void join();

 private:
  static Thread launch(std::function<void()> body, ThreadStacks* stacks);

  unsigned long handle_ = 0;
  bool started_ = false;
  ThreadStacks* stacks_ = nullptr;
  void* stack_ = nullptr;  // taken from stacks_, when it is not the system's
};

// One pause of a spin-wait loop: lets the sibling hardware thread run.
inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// A one-byte spin lock: exchange to take, store to release, a pause between
// failed tries. For short sections only.
class SpinLock {
 public:
  void lock() {
    while (flag_.exchange(1, std::memory_order_acquire) != 0) {
      while (flag_.load(std::memory_order_relaxed) != 0) spinPause();
    }
  }
  bool try_lock() { return flag_.exchange(1, std::memory_order_acquire) == 0; }
  void unlock() { flag_.store(0, std::memory_order_release); }

 private:
  std::atomic<std::uint8_t> flag_{0};
};

}  // namespace sorvik

namespace sorvik {

// Runs body(0) .. body(shares - 1), each share on its own thread except the
// last, which the caller runs. When a thread cannot be started no further one
// is, and the caller runs the remaining shares itself. Returns after every
// share has finished; an exception a share threw (an allocation failure
// without main's handler) is thrown again then, on the caller's thread.
void runShares(std::size_t shares, const std::function<void(std::size_t)>& body);

// Runs body(0) .. body(items - 1) on up to `workers` threads (the caller
// among them), each worker taking the next item not yet taken, so uneven
// items even out. Items run in no fixed order; callers that need one keep a
// result per item and merge them by index. Returns after every item has run.
void runQueue(std::size_t items, unsigned workers, const std::function<void(std::size_t)>& body);

}  // namespace sorvik
