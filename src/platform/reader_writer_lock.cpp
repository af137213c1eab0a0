#include "platform/reader_writer_lock.h"

#include <cstdint>

#include "platform/futex.h"

namespace sorvik {

// Every operation on the four words is sequentially consistent: a sleeper is
// counted before it reads the sequence and looks at the lock again, and a
// releaser changes the lock before it reads the sleeper count, so one of the
// two always sees the other.
template <class Blocked>
void ReaderWriterLock::waitWhile(Blocked blocked) {
  sleepers_.fetch_add(1);
  const std::uint32_t ticket = sequence_.load();
  if (blocked()) futexWait(sequence_, ticket);
  sleepers_.fetch_sub(1);
}

void ReaderWriterLock::wakeSleepers() {
  if (sleepers_.load() == 0) return;
  sequence_.fetch_add(1);
  futexWake(sequence_, UINT32_MAX);
}

void ReaderWriterLock::lockShared() {
  const auto writer_ahead = [this](std::uint32_t s) { return (s & kWriter) != 0 || writers_waiting_.load() != 0; };
  for (;;) {
    std::uint32_t s = state_.load();
    if (!writer_ahead(s)) {
      if (state_.compare_exchange_weak(s, s + 1)) return;
      continue;
    }
    waitWhile([&] { return writer_ahead(state_.load()); });
  }
}

void ReaderWriterLock::unlockShared() {
  // Only a writer waits for the last reader to leave.
  if (state_.fetch_sub(1) == 1) wakeSleepers();
}

void ReaderWriterLock::lockExclusive() {
  writers_waiting_.fetch_add(1);
  for (;;) {
    std::uint32_t free = 0;
    if (state_.compare_exchange_weak(free, kWriter)) break;
    waitWhile([this] { return state_.load() != 0; });
  }
  writers_waiting_.fetch_sub(1);
}

void ReaderWriterLock::unlockExclusive() {
  state_.store(0);
  wakeSleepers();
}

void ReaderWriterLock::downgrade() {
  state_.store(1);
  wakeSleepers();  // readers may join unless another writer waits
}

SharedHold& SharedHold::operator=(SharedHold&& other) noexcept {
  if (this != &other) {
    release();
    lock_ = other.lock_;
    other.lock_ = nullptr;
  }
  return *this;
}

SharedHold SharedHold::adopt(ReaderWriterLock& lock) {
  SharedHold hold;
  hold.lock_ = &lock;
  return hold;
}

void SharedHold::release() {
  if (lock_ != nullptr) lock_->unlockShared();
  lock_ = nullptr;
}

}  // namespace sorvik
