#include "platform/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>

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

}  // namespace
}  // namespace sorvik
