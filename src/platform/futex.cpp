#include "platform/futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace sorvik {
namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

std::uint32_t* wordAddress(std::atomic<std::uint32_t>& word) {
  return reinterpret_cast<std::uint32_t*>(&word);
}

}  // namespace

void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected) {
  // EAGAIN (the word moved on) and EINTR both just return: callers loop.
  ::syscall(SYS_futex, wordAddress(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futexWake(std::atomic<std::uint32_t>& word, std::uint32_t count) {
  const int n = count > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
  ::syscall(SYS_futex, wordAddress(word), FUTEX_WAKE_PRIVATE, n, nullptr, nullptr, 0);
}

void FutexMutex::lockContended(std::uint32_t seen) {
  // Mark the word contended before sleeping, so the holder's unlock wakes us;
  // having slept, keep it marked, as others may still be asleep.
  if (seen != 2) seen = word_.exchange(2, std::memory_order_acquire);
  while (seen != 0) {
    futexWait(word_, 2);
    seen = word_.exchange(2, std::memory_order_acquire);
  }
}

void FutexCondition::wait(FutexMutex& mutex) {
  const std::uint32_t ticket = sequence_.load(std::memory_order_relaxed);
  mutex.unlock();
  futexWait(sequence_, ticket);
  mutex.lock();
}

void FutexCondition::notifyOne() {
  sequence_.fetch_add(1, std::memory_order_release);
  futexWake(sequence_, 1);
}

void FutexCondition::notifyAll() {
  sequence_.fetch_add(1, std::memory_order_release);
  futexWake(sequence_, UINT32_MAX);
}

}  // namespace sorvik
