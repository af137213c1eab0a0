#include "platform/reader_writer_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/threads.h"

namespace sorvik {
namespace {

// Who is inside, counted by the holders themselves; any overlap a lock
// should have kept out is a violation.
struct Occupancy {
  std::atomic<int> readers{0};
  std::atomic<int> writers{0};
  std::atomic<int> violations{0};

  void enterShared() {
    readers.fetch_add(1);
    if (writers.load() != 0) violations.fetch_add(1);
  }
  void leaveShared() { readers.fetch_sub(1); }
  void enterExclusive() {
    if (writers.fetch_add(1) != 0 || readers.load() != 0) violations.fetch_add(1);
  }
  void leaveExclusive() { writers.fetch_sub(1); }
};

// Readers, writers and writers that downgrade, in tight loops on eight
// threads: nobody shares the lock with a writer, and everyone gets through
// (a stream of readers does not starve the writers).
TEST(ReaderWriterLock, ExcludesWritersFromEveryoneElse) {
  ReaderWriterLock lock;
  Occupancy inside;
  std::uint64_t guarded = 0;  // plain: written only under the exclusive hold
  constexpr std::size_t kThreads = 8;
  constexpr int kRounds = 3'000;
  runShares(kThreads, [&](std::size_t share) {
    for (int i = 0; i < kRounds; ++i) {
      switch ((share + static_cast<std::size_t>(i)) % 4) {
        case 0:
        case 1: {
          SharedHold hold(lock);
          inside.enterShared();
          inside.leaveShared();
          break;
        }
        case 2:
          lock.lockExclusive();
          inside.enterExclusive();
          ++guarded;
          inside.leaveExclusive();
          lock.unlockExclusive();
          break;
        default: {
          lock.lockExclusive();
          inside.enterExclusive();
          ++guarded;
          inside.leaveExclusive();
          lock.downgrade();
          SharedHold hold = SharedHold::adopt(lock);
          inside.enterShared();
          inside.leaveShared();
        }
      }
    }
  });
  EXPECT_EQ(inside.violations.load(), 0);
  EXPECT_EQ(guarded, kThreads * kRounds / 2);
}

// A downgraded writer lets readers in at once and still keeps the next
// writer out until every shared hold is released. (The pauses only give a
// wrong lock the chance to show itself.)
TEST(ReaderWriterLock, DowngradeAdmitsReadersAndKeepsWritersOut) {
  ReaderWriterLock lock;
  std::atomic<bool> reader_in{false}, writer_in{false}, reader_done{false};
  const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };

  lock.lockExclusive();
  std::thread reader([&] {
    SharedHold hold(lock);
    reader_in.store(true);
    while (!reader_done.load()) spinPause();
  });
  pause();
  EXPECT_FALSE(reader_in.load());

  lock.downgrade();
  SharedHold mine = SharedHold::adopt(lock);
  while (!reader_in.load()) spinPause();

  std::thread writer([&] {
    lock.lockExclusive();
    writer_in.store(true);
    lock.unlockExclusive();
  });
  pause();
  EXPECT_FALSE(writer_in.load());
  mine.release();
  pause();
  EXPECT_FALSE(writer_in.load());  // the reader still holds it
  reader_done.store(true);
  reader.join();
  writer.join();
  EXPECT_TRUE(writer_in.load());

  SharedHold again(lock);  // free again
  EXPECT_TRUE(again.held());
}

}  // namespace
}  // namespace sorvik
