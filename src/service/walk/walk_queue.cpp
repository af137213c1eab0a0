/*
 * Holds the job array, stop flag and wakeups that the workers of one walk share. Jobs are appended
 * under the mutex and taken from the head index. `pending` mirrors the untaken count so that
 * workers can check it without the lock. stopWalk and signalWalkQueue wake sleepers so they notice
 * the end or the stop.
 */
#include "service/walk/walk_queue.h"

#include <iterator>
#include <mutex>

namespace sorvik {

void pushWalkJobs(WalkQueue& queue, std::span<WalkJob> jobs) {
  if (jobs.empty()) return;
  std::lock_guard guard(queue.mutex);
  if (queue.head == queue.jobs.size()) {
    // Every job so far is taken: start the array over instead of growing it.
    queue.jobs.clear();
    queue.head = 0;
  }
  queue.jobs.insert(queue.jobs.end(), std::make_move_iterator(jobs.begin()),
                    std::make_move_iterator(jobs.end()));
  // Release pairs with the acquire load that takers make before locking.
  queue.pending.store(queue.jobs.size() - queue.head, std::memory_order_release);
  if (queue.waiting == 0) return;
  if (jobs.size() == 1 || queue.waiting == 1)
    queue.wake.notifyOne();
  else
    queue.wake.notifyAll();
}

void signalWalkQueue(WalkQueue& queue) {
  std::uint64_t waiting;
  {
    std::lock_guard guard(queue.mutex);
    waiting = queue.waiting;
  }
  if (waiting != 0) queue.wake.notifyAll();
}

bool stopWalk(WalkQueue& queue) {
  // The exchange lets only the first caller see false and wake the sleepers.
  if (queue.stop.exchange(true)) return false;
  signalWalkQueue(queue);
  return true;
}

void shareWalkJobs(WalkQueue& queue, std::vector<WalkJob>& own_stack) {
  if (own_stack.size() < 2 || queue.idle_workers.load(std::memory_order_relaxed) == 0) return;
  // With 5 jobs, the bottom 2 go to the queue and 3 stay.
  const std::size_t given = own_stack.size() / 2;
  pushWalkJobs(queue, std::span<WalkJob>(own_stack.data(), given));
  own_stack.erase(own_stack.begin(), own_stack.begin() + static_cast<std::ptrdiff_t>(given));
}

}  // namespace sorvik
