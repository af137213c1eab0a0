// A mutex and a condition variable on 32-bit futex words: no allocation, no
// system call while uncontended, and a record that is plain memory, so it can
// live inside the structures a walk shares between its workers.
#pragma once

#include <atomic>
#include <cstdint>

namespace sorvik {

// Sleeps while *word still holds `expected` (or until woken); may return
// spuriously. Callers re-check their condition.
void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected);
// Wakes up to `count` threads sleeping on the word.
void futexWake(std::atomic<std::uint32_t>& word, std::uint32_t count);

// The word is 0 when free, 1 when held, 2 when held and someone may sleep on
// it; only an unlock that finds 2 makes a system call. Meets Lockable, so
// std::lock_guard and std::unique_lock take it.
class FutexMutex {
 public:
  void lock() {
    std::uint32_t seen = 0;
    if (word_.compare_exchange_strong(seen, 1, std::memory_order_acquire)) return;
    lockContended(seen);
  }
  bool try_lock() {
    std::uint32_t seen = 0;
    return word_.compare_exchange_strong(seen, 1, std::memory_order_acquire);
  }
  void unlock() {
    if (word_.exchange(0, std::memory_order_release) == 2) futexWake(word_, 1);
  }

 private:
  void lockContended(std::uint32_t seen);
  std::atomic<std::uint32_t> word_{0};
};

// Waiters sleep on a sequence number that every notification advances, so a
// notification between a waiter's unlock and its sleep is never lost.
class FutexCondition {
 public:
  // Releases `mutex`, sleeps until notified (or spuriously), takes it again.
  void wait(FutexMutex& mutex);
  void notifyOne();
  void notifyAll();

 private:
  std::atomic<std::uint32_t> sequence_{0};
};

}  // namespace sorvik
