#include "service/walk/walk_pool.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "platform/clock.h"
#include "service/walk/walk_worker.h"

namespace sorvik {
namespace {

constexpr std::uint64_t kGrowthDelayNs = 500'000'000;

// Starts the states from `running` up to `target` under the pool mutex.
void startWorkers(WalkPool& pool, std::size_t target) {
  std::size_t next = pool.running.load();
  while (next < target && !pool.closed) {
    WalkWorkerState* state = &pool.states[next];
    Thread thread;
    try {
      auto body = [state] { walkSearchWorker(*state); };
      thread = pool.stacks != nullptr ? Thread::startOn(*pool.stacks, body) : Thread::start(body);
    } catch (const std::bad_alloc&) {
      return;  // as a refused start: the running workers carry the walk
    }
    if (!thread.joinable()) return;
    pool.threads.push_back(std::move(thread));  // reserved by runWalk: cannot throw
    pool.running.store(++next);
  }
}

}  // namespace

Error runWalk(WalkPool& pool, std::size_t workers) {
  if (pool.states.empty()) return Error::None;
  pool.start_ns = monotonicNs();
  pool.running.store(1);
  pool.closed = false;
  pool.threads.clear();
  pool.threads.reserve(pool.states.size());
  workers = std::clamp<std::size_t>(workers, 1, pool.states.size());
  {
    std::lock_guard guard(pool.mutex);
    startWorkers(pool, workers);
  }
  walkSearchWorker(pool.states[0]);
  {
    std::lock_guard guard(pool.mutex);
    pool.closed = true;
  }
  // Started threads only ever join this list under the mutex, and none
  // starts once the pool is closed.
  for (Thread& thread : pool.threads) thread.join();

  // A walk that collects runs inside a host process: its allocation failure
  // is a value there, while the command line's handler takes the exception.
  const bool in_host = pool.states[0].settings->collect;
  for (WalkWorkerState& state : pool.states) {
    if (!state.failure) continue;
    try {
      std::rethrow_exception(state.failure);
    } catch (const std::bad_alloc&) {
      if (in_host) return Error::OutOfMemory;
      throw;
    }
  }
  const WalkQueue& queue = *pool.states[0].queue;
  if (queue.outstanding.load() != 0 && !queue.stop.load()) {
    // No worker got its buffer, so the walk never ran: not an empty tree.
    if (in_host) return Error::OutOfMemory;
    throw std::bad_alloc();
  }
  return queue.failure.load();
}

void growWalkPool(WalkPool& pool, std::uint64_t outstanding) {
  const std::size_t running = pool.running.load();
  if (running >= pool.max_workers || outstanding < 2 * static_cast<std::uint64_t>(running)) return;
  if (monotonicNs() - pool.start_ns < kGrowthDelayNs) return;
  const std::size_t target = static_cast<std::size_t>(
      std::min<std::uint64_t>({outstanding / 2, pool.max_workers, pool.states.size()}));
  std::lock_guard guard(pool.mutex);
  startWorkers(pool, target);
}

}  // namespace sorvik
