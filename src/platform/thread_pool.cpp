/*
 * Runs tasks from one mutex-guarded queue on worker threads and on threads waiting in
 * TaskGroup::wait. push counts each task against its group's pending counter; runOne pops one,
 * runs it unlocked, then decrements that counter.
 */
#include "platform/thread_pool.h"

#include <utility>

namespace sorvik {

ThreadPool::ThreadPool(unsigned workers) {
  threads_.reserve(workers > 1 ? workers - 1 : 0);
  for (unsigned i = 1; i < workers; ++i) {
    Thread thread = Thread::start([this] { workerLoop(); });
    // workers_ below then counts only threads that started, plus the caller.
    if (!thread.joinable()) break;
    threads_.push_back(std::move(thread));
  }
  workers_ = static_cast<unsigned>(threads_.size()) + 1;
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (Thread& thread : threads_) thread.join();
}

void ThreadPool::push(Task task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++*task.pending;
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

bool ThreadPool::runOne(std::unique_lock<std::mutex>& lock) {
  if (queue_.empty()) return false;
  Task task = std::move(queue_.front());
  queue_.pop_front();
  lock.unlock();
  task.body();
  task.body = nullptr;  // its captures go before the group hears it is done
  lock.lock();
  // notify_all: the group's waiter shares this condition variable with idle workers and must not
  // miss the zero.
  if (--*task.pending == 0) wake_.notify_all();
  return true;
}

void ThreadPool::workerLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    if (runOne(lock)) continue;
    // runOne is tried first, so queued tasks drain before a worker stops.
    if (stopping_) return;
    wake_.wait(lock);
  }
}

void ThreadPool::forEach(std::size_t items, const std::function<void(std::size_t)>& body) {
  // One item, or no helper threads, runs inline without queuing.
  if (items == 1 || workers_ == 1) {
    for (std::size_t i = 0; i < items; ++i) body(i);
    return;
  }
  TaskGroup group(*this);
  for (std::size_t i = 0; i < items; ++i) group.run([&body, i] { body(i); });
  group.wait();
}

void TaskGroup::run(std::function<void()> task) { pool_.push(ThreadPool::Task{std::move(task), &pending_}); }

void TaskGroup::wait() {
  std::unique_lock<std::mutex> lock(pool_.mutex_);
  while (pending_ != 0) {
    if (pool_.runOne(lock)) continue;
    pool_.wake_.wait(lock);
  }
}

}  // namespace sorvik
