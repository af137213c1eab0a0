// A reader-writer lock on one futex word: any number of shared holders or
// one exclusive holder, and a downgrade that turns the exclusive hold into a
// shared one without letting go. A waiting writer keeps new readers out, so
// a stream of readers cannot starve it; a thread must therefore never take
// the lock shared twice. Plain memory, no allocation, no system call while
// uncontended.
#pragma once

#include <atomic>
#include <cstdint>

namespace sorvik {

class ReaderWriterLock {
 public:
  ReaderWriterLock() = default;
  ReaderWriterLock(const ReaderWriterLock&) = delete;
  ReaderWriterLock& operator=(const ReaderWriterLock&) = delete;

  void lockShared();
  void unlockShared();
  void lockExclusive();
  void unlockExclusive();
  // Exclusive to shared in one step: no other writer gets in between.
  void downgrade();

 private:
  static constexpr std::uint32_t kWriter = 1u << 31;  // the rest counts shared holders

  // Sleeps until a release that may let the caller in, unless `blocked`
  // already says no by the time the caller is counted as a sleeper.
  template <class Blocked>
  void waitWhile(Blocked blocked);
  void wakeSleepers();

  std::atomic<std::uint32_t> state_{0};
  std::atomic<std::uint32_t> writers_waiting_{0};
  std::atomic<std::uint32_t> sleepers_{0};
  // Advanced by every release that has sleepers; they sleep on it, so a
  // release between their last look and their sleep is never lost.
  std::atomic<std::uint32_t> sequence_{0};
};

// Holds a ReaderWriterLock shared until it is dropped or released. Movable,
// so a hold can be handed from the step that took it to the one that ends it.
class SharedHold {
 public:
  SharedHold() = default;
  // Takes the lock shared.
  explicit SharedHold(ReaderWriterLock& lock) : lock_(&lock) { lock.lockShared(); }
  SharedHold(SharedHold&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
  SharedHold& operator=(SharedHold&& other) noexcept;
  SharedHold(const SharedHold&) = delete;
  SharedHold& operator=(const SharedHold&) = delete;
  ~SharedHold() { release(); }

  // Takes over a shared hold that the caller already has (after a downgrade).
  static SharedHold adopt(ReaderWriterLock& lock);

  bool held() const { return lock_ != nullptr; }
  ReaderWriterLock* lock() const { return lock_; }
  void release();

 private:
  ReaderWriterLock* lock_ = nullptr;
};

}  // namespace sorvik
