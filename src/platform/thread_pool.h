// A fixed set of worker threads kept for one long job (a build), so work
// split many times over does not start threads each time. Tasks go to one
// queue; a TaskGroup waits for its own tasks and runs queued ones while it
// waits, so tasks may open groups of their own without running dry of
// workers.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/threads.h"

namespace sorvik {

class ThreadPool {
 public:
  // `workers` counts the caller, which works while it waits: workers - 1
  // threads are started (fewer when the platform refuses; then the waiting
  // callers do the work themselves).
  explicit ThreadPool(unsigned workers);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  unsigned workers() const { return workers_; }

  // Runs body(0) .. body(items - 1) as tasks and returns when all have run.
  void forEach(std::size_t items, const std::function<void(std::size_t)>& body);

 private:
  friend class TaskGroup;
  struct Task {
    std::function<void()> body;
    std::size_t* pending;  // the group's count of tasks not yet finished
  };

  void push(Task task);
  // Runs one queued task when there is one; false otherwise. Called with the
  // lock held, which it releases around the task.
  bool runOne(std::unique_lock<std::mutex>& lock);
  void workerLoop();

  std::mutex mutex_;
  std::condition_variable wake_;  // a task was queued or finished, or stop
  std::deque<Task> queue_;
  bool stopping_ = false;
  unsigned workers_ = 1;
  std::vector<Thread> threads_;
};

// Tasks run on a pool, waited for together. wait() (and the destructor) return
// once every task of the group has finished.
class TaskGroup {
 public:
  explicit TaskGroup(ThreadPool& pool) : pool_(pool) {}
  ~TaskGroup() { wait(); }
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  void run(std::function<void()> task);
  void wait();

 private:
  ThreadPool& pool_;
  std::size_t pending_ = 0;  // guarded by the pool's mutex
};

}  // namespace sorvik
