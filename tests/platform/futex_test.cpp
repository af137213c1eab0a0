#include "platform/futex.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/threads.h"

namespace sorvik {
namespace {

TEST(FutexMutex, ExcludesAcrossThreadsUnderContention) {
  FutexMutex mutex;
  std::uint64_t counter = 0;  // plain: only the mutex keeps the increments whole
  constexpr std::size_t kThreads = 8;
  constexpr std::uint64_t kRounds = 20'000;
  runShares(kThreads, [&](std::size_t) {
    for (std::uint64_t i = 0; i < kRounds; ++i) {
      std::lock_guard guard(mutex);
      ++counter;
    }
  });
  EXPECT_EQ(counter, kThreads * kRounds);
  EXPECT_TRUE(mutex.try_lock());
  EXPECT_FALSE(mutex.try_lock());
  mutex.unlock();
}

// Consumers sleep until a producer hands them items one at a time, then all
// are released together at the end: no hand-over or wake-up is lost.
TEST(FutexCondition, WakesOneOrAllWithoutLosingANotification) {
  FutexMutex mutex;
  FutexCondition ready;
  std::vector<int> items;
  bool closed = false;
  std::uint64_t taken = 0;
  constexpr int kItems = 5'000;
  constexpr std::size_t kConsumers = 4;
  runShares(kConsumers + 1, [&](std::size_t share) {
    if (share == kConsumers) {
      for (int i = 0; i < kItems; ++i) {
        std::lock_guard guard(mutex);
        items.push_back(i);
        ready.notifyOne();
      }
      std::lock_guard guard(mutex);
      closed = true;
      ready.notifyAll();
      return;
    }
    std::unique_lock lock(mutex);
    for (;;) {
      while (items.empty() && !closed) ready.wait(mutex);
      if (items.empty()) return;
      items.pop_back();
      ++taken;
    }
  });
  EXPECT_EQ(taken, static_cast<std::uint64_t>(kItems));
}

}  // namespace
}  // namespace sorvik
