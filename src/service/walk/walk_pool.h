// Starting, growing and joining the workers of one walk. The owner fills the
// queue with its root jobs (counted in `outstanding`) and the worker states,
// then runs the walk here; every thread is joined before it returns, and
// nothing a worker threw leaves its thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/error.h"
#include "platform/futex.h"
#include "platform/thread_stacks.h"
#include "platform/threads.h"

namespace sorvik {

struct WalkWorkerState;

// Workers of a walk whose states point at the pool may start more workers
// while it runs: once the walk has run 500 ms and the outstanding jobs are
// at least twice the running workers.
struct WalkPool {
  std::uint64_t start_ns = 0;              // monotonic; set by runWalk
  std::span<WalkWorkerState> states;       // state 0 runs on the owner's thread
  std::size_t max_workers = 0;
  std::atomic<std::size_t> running{1};     // states in use, from the front
  FutexMutex mutex;                        // guards `threads` and `closed`
  std::vector<Thread> threads;             // of states 1, 2, ... in start order
  bool closed = false;                     // set before the join: nothing starts after
  ThreadStacks* stacks = nullptr;          // the workers' stacks, when the owner keeps them
};

// Starts workers 1 .. workers - 1 on new threads (fewer when the platform
// refuses one), runs worker 0 on this thread, closes the pool and joins every
// thread. Then: the walk's own error (a refusing charter met through the
// skip list), or None. An allocation failure of any worker is raised again
// here: as OutOfMemory when the settings collect (the walk of a service
// inside a host process), else thrown.
Error runWalk(WalkPool& pool, std::size_t workers);

// The growth rule, asked by a worker of a pool after each directory.
void growWalkPool(WalkPool& pool, std::uint64_t outstanding);

}  // namespace sorvik
