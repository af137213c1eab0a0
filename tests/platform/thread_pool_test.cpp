#include "platform/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace sorvik {
namespace {

// A task tree as deep as a wavelet tree's, every task opening a group of its
// own and waiting on it from inside the pool: all of them run, once each.
std::uint64_t sumTree(ThreadPool& pool, unsigned depth, std::atomic<int>& ran) {
  ++ran;
  if (depth == 0) return 1;
  std::uint64_t left = 0;
  std::uint64_t right = 0;
  TaskGroup group(pool);
  group.run([&] { left = sumTree(pool, depth - 1, ran); });
  right = sumTree(pool, depth - 1, ran);
  group.wait();
  return left + right;
}

TEST(ThreadPool, NestedGroupsFinishWithoutStarvingTheWorkers) {
  for (unsigned workers : {1u, 2u, 8u}) {
    ThreadPool pool(workers);
    std::atomic<int> ran{0};
    EXPECT_EQ(sumTree(pool, 12, ran), 4096u) << workers;
    EXPECT_EQ(ran.load(), 8191) << workers;
  }
}

TEST(ThreadPool, ForEachRunsEveryItemOnceBeforeReturning) {
  ThreadPool pool(4);
  for (std::size_t items : {0u, 1u, 3u, 1000u}) {
    std::vector<std::atomic<int>> hits(items);
    pool.forEach(items, [&](std::size_t i) { ++hits[i]; });
    for (std::size_t i = 0; i < items; ++i) ASSERT_EQ(hits[i].load(), 1) << items << " item " << i;
  }
}

TEST(RunQueue, EveryItemOnceOnAnyWorkerCount) {
  for (unsigned workers : {0u, 1u, 3u, 64u}) {
    std::vector<std::atomic<int>> hits(257);
    runQueue(hits.size(), workers, [&](std::size_t i) { ++hits[i]; });
    for (std::size_t i = 0; i < hits.size(); ++i) ASSERT_EQ(hits[i].load(), 1) << workers << " item " << i;
  }
}

}  // namespace
}  // namespace sorvik
