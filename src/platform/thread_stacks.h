// Stacks kept for threads that a library starts again and again (the
// walkers a search service handle starts on every search). Each is a
// mapping of kThreadStackBytes with a guard page below it, handed to a
// thread as it starts and taken back once the thread is joined, so the next
// walk's threads start on stacks mapped already: the system keeps only two
// or three freed stacks of that size, and mapping and unmapping a fresh one
// per thread costs a small search more processor time than its walk. A pool
// keeps at most its bound; a stack given back beyond it is unmapped.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace sorvik {

class ThreadStacks {
 public:
  explicit ThreadStacks(std::size_t most_kept) : most_kept_(most_kept) {}
  ~ThreadStacks();
  ThreadStacks(const ThreadStacks&) = delete;
  ThreadStacks& operator=(const ThreadStacks&) = delete;

  // The lowest usable byte of a stack of kThreadStackBytes, its guard page
  // just below; nullptr when none is kept and none can be mapped.
  void* take();
  // A stack from take(), once its thread is joined.
  void give(void* stack);
  std::size_t kept() const;

 private:
  const std::size_t most_kept_;
  mutable std::mutex lock_;
  std::vector<void*> free_;  // usable bottoms of unused stacks
};

// The process's pool, shared by every handle, keeping about as many stacks
// as there are processors: what it holds between searches does not grow
// with the number of handles a host opens. Never destroyed, so a thread
// still running at exit finds it whole.
ThreadStacks& processThreadStacks();

}  // namespace sorvik
