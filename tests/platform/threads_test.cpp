#include "platform/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <vector>

#include "platform/thread_stacks.h"

namespace sorvik {
namespace {

// Without main's out-of-memory handler an allocation failure is an
// exception; it must reach the caller, not end the process from a thread.
TEST(RunShares, AShareThatThrowsReachesTheCallerAfterEveryShare) {
  for (std::size_t thrower : {0u, 3u, 7u}) {  // a started thread, and the caller's own share
    std::atomic<std::size_t> finished{0};
    EXPECT_THROW(runShares(8,
                           [&](std::size_t share) {
                             if (share == thrower) throw std::bad_alloc();
                             finished.fetch_add(1);
                           }),
                 std::bad_alloc)
        << thrower;
    EXPECT_EQ(finished.load(), 7u) << thrower;
  }
}

// Threads started on kept stacks run on them, deep into them, and give them
// back when joined; the next threads take those rather than new ones, and
// the pool keeps no more than its bound.
TEST(ThreadStacks, JoinedThreadsGiveTheirStacksToTheNext) {
  ThreadStacks stacks(3);
  // Touches most of its stack, as a deep recursion would.
  const auto deep = [] {
    volatile char frame[12u << 20];
    frame[0] = 1;
    frame[sizeof frame - 1] = 1;
  };
  for (int round = 0; round < 3; ++round) {
    std::vector<Thread> threads;
    std::atomic<int> ran{0};
    for (int i = 0; i < 4; ++i) threads.push_back(Thread::startOn(stacks, [&] { deep(); ran.fetch_add(1); }));
    for (const Thread& thread : threads) ASSERT_TRUE(thread.joinable());
    EXPECT_EQ(stacks.kept(), 0u) << round;
    for (Thread& thread : threads) thread.join();
    EXPECT_EQ(ran.load(), 4) << round;
    EXPECT_EQ(stacks.kept(), 3u) << round;
  }
  // A thread moved elsewhere gives its stack back from there.
  Thread moved;
  moved = Thread::startOn(stacks, [] {});
  Thread other(std::move(moved));
  EXPECT_FALSE(moved.joinable());
  other.join();
  EXPECT_EQ(stacks.kept(), 3u);
}

}  // namespace
}  // namespace sorvik
