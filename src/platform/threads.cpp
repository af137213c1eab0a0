/*
 * Starts and joins POSIX threads and spreads indexed work over them. launch wraps the body in a
 * heap closure that reinstates the starter's path base, uses a pooled stack or a system one of
 * kThreadStackBytes, and hands the closure to threadMain once pthread_create succeeds; join
 * returns the pooled stack afterwards. runShares runs the shares on such threads plus the caller
 * and rethrows the first exception captured once every share is done. runQueue builds on runShares
 * with a shared atomic counter, so each worker pulls the next unclaimed item.
 */
#include "platform/threads.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/path_base.h"
#include "platform/thread_stacks.h"

namespace sorvik {

// The affinity mask can be narrower than the online processors: a process pinned to 2 of 8 cores
// gets 2. The online count and then 1 are fallbacks, so the result is never zero.
unsigned processorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1u;
}

namespace {
// Takes back ownership of the closure that launch released, so the closure is destroyed on this
// thread when the body returns.
void* threadMain(void* arg) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return nullptr;
}
}  // namespace

// The moved-from object is left not joinable and without a stack, so its destructor neither joins
// the thread again nor gives the stack back a second time.
Thread::Thread(Thread&& other) noexcept
    : handle_(other.handle_), started_(other.started_), stacks_(other.stacks_), stack_(other.stack_) {
  other.started_ = false;
  other.stack_ = nullptr;
}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    // Any thread this object still holds is joined first, so overwriting its handle never drops a
    // running thread.
    join();
    handle_ = other.handle_;
    started_ = other.started_;
    stacks_ = other.stacks_;
    stack_ = other.stack_;
    other.started_ = false;
    other.stack_ = nullptr;
  }
  return *this;
}

Thread Thread::start(std::function<void()> body) { return launch(std::move(body), nullptr); }

Thread Thread::startOn(ThreadStacks& stacks, std::function<void()> body) { return launch(std::move(body), &stacks); }

// Each failure path returns the default Thread, which is not joinable; callers such as runShares
// then do the work themselves.
Thread Thread::launch(std::function<void()> body, ThreadStacks* stacks) {
  Thread thread;
  // Allocated first: a failed allocation leaves nothing to release. The new
  // thread resolves relative paths from where its starter does.
  auto heap_body = std::make_unique<std::function<void()>>(
      [base = currentPathBase(), body = std::move(body)] {
        PathBaseScope scope(base);
        body();
      });
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) return thread;
  void* stack = stacks != nullptr ? stacks->take() : nullptr;
  // A pooled stack that pthread_attr_setstack rejects goes back to the pool, and the system
  // allocates one of the same size instead.
  if (stack == nullptr || ::pthread_attr_setstack(&attr, stack, kThreadStackBytes) != 0) {
    if (stack != nullptr) stacks->give(stack);
    stack = nullptr;
    ::pthread_attr_setstacksize(&attr, kThreadStackBytes);
  }
  pthread_t handle;
  int rc = ::pthread_create(&handle, &attr, threadMain, heap_body.get());
  ::pthread_attr_destroy(&attr);
  if (rc != 0) {
    // The thread never ran, so the pooled stack is unused and can be given back at once.
    if (stack != nullptr) stacks->give(stack);
    return thread;
  }
  heap_body.release();  // the thread owns it now
  thread.handle_ = handle;
  thread.started_ = true;
  thread.stacks_ = stacks;
  thread.stack_ = stack;
  return thread;
}

void Thread::join() {
  if (!started_) return;
  ::pthread_join(static_cast<pthread_t>(handle_), nullptr);
  started_ = false;
  // Only a joined thread's stack may run another.
  if (stack_ != nullptr) stacks_->give(stack_);
  stack_ = nullptr;
}

}  // namespace sorvik

namespace sorvik {

void runShares(std::size_t shares, const std::function<void(std::size_t)>& body) {
  if (shares == 0) return;
  // An exception may not leave a thread (that ends the process); the first
  // one a share throws is thrown again here once every share has finished.
  std::exception_ptr first_failure;
  std::mutex failure_lock;
  auto guarded = [&](std::size_t share) {
    try {
      body(share);
    } catch (...) {
      std::lock_guard guard(failure_lock);
      if (!first_failure) first_failure = std::current_exception();
    }
  };
  {
    std::vector<Thread> threads;
    threads.reserve(shares);
    std::size_t next = 0;
    // The loop stops one short, so the last share runs on the caller: with shares = 4, threads run
    // 0, 1 and 2 and the caller runs 3. A failed start breaks out, and the caller then runs every
    // share from `next` onward.
    for (; next + 1 < shares; ++next) {
      // Capturing guarded by reference holds because the threads vector is destroyed, and so
      // joined, before guarded leaves scope.
      Thread thread = Thread::start([&guarded, next] { guarded(next); });
      if (!thread.joinable()) break;
      threads.push_back(std::move(thread));
    }
    for (; next < shares; ++next) guarded(next);
  }  // joins every thread, also when starting one threw
  if (first_failure) std::rethrow_exception(first_failure);
}

void runQueue(std::size_t items, unsigned workers, const std::function<void(std::size_t)>& body) {
  if (items == 0) return;
  std::atomic<std::size_t> next{0};
  // The worker count is at least 1 and at most the item count: 8 workers and 3 items give 3
  // shares. Relaxed order suffices because the counter only hands out distinct indices, and the
  // joins in runShares order each item's effects before the return.
  runShares(std::min<std::size_t>(std::max(workers, 1u), items), [&](std::size_t) {
    for (std::size_t item = next.fetch_add(1, std::memory_order_relaxed); item < items;
         item = next.fetch_add(1, std::memory_order_relaxed))
      body(item);
  });
}

}  // namespace sorvik
