// The queue of directory jobs that every worker of one walk shares, with the
// walk's stop and outcome flags. Workers keep most jobs on their own stacks
// and move some here only when others are idle.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/error.h"
#include "platform/futex.h"
#include "service/walk/walk_job.h"

namespace sorvik {

struct WalkQueue {
  // Guarded by `mutex`: the jobs, the index of the next one to take (jobs
  // before it are taken) and the number of workers asleep on `wake`.
  std::vector<WalkJob> jobs;
  std::size_t head = 0;
  std::uint64_t waiting = 0;
  FutexMutex mutex;
  FutexCondition wake;

  // Jobs pushed and not yet finished: the walk is over at 0. Pushers count
  // their jobs here before they push them.
  std::atomic<std::uint64_t> outstanding{0};
  // Jobs in `jobs` not yet taken; read without the lock as a hint.
  std::atomic<std::uint64_t> pending{0};
  std::atomic<std::uint64_t> directories_done{0};
  std::atomic<std::uint32_t> idle_workers{0};  // workers looking for a job

  // Set when output may go no further (budget spent, write failed) or a
  // worker failed; every worker stops at its next check.
  std::atomic<bool> stop{false};
  std::atomic<bool> error_seen{false};  // a directory could not be opened or listed
  std::atomic<bool> file_seen{false};   // some file passed the filters
  // The error that ended the walk early (a refusing charter met through the
  // skip list), or None.
  std::atomic<Error> failure{Error::None};
};

// Appends the jobs under the mutex and wakes sleepers: one when one job came
// or one sleeps, all otherwise. Does not count them in `outstanding`.
void pushWalkJobs(WalkQueue& queue, std::span<WalkJob> jobs);

// Wakes every sleeping worker, so that they see the end or the stop flag.
void signalWalkQueue(WalkQueue& queue);

// Sets the stop flag; the first to set it wakes the sleepers. True when this
// call set it.
bool stopWalk(WalkQueue& queue);

// The sharing rule: with more than one job on the worker's own stack and
// some worker idle, the older half (the bottom floor(n/2) jobs, shallower
// directories with more work below them) goes to the queue.
void shareWalkJobs(WalkQueue& queue, std::vector<WalkJob>& own_stack);

}  // namespace sorvik
