#include "match/muster/line_budget.h"

#include <algorithm>

namespace sorvik {

std::size_t LineBudget::peak() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return peak_;
}

bool LineBudget::contended() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_ > 0;
}

void LineGrant::growTo(std::size_t bytes) {
  if (budget_ == nullptr || over_ || bytes <= bytes_) return;
  LineBudget& b = *budget_;
  std::unique_lock<std::mutex> lock(b.mutex_);
  const std::size_t more = bytes - bytes_;
  // The worker past the budget never waits, so some worker always moves
  // and gives bytes back: the waits cannot close into a circle.
  ++b.waiting_;
  b.freed_.wait(lock, [&] { return b.held_ + more <= b.limit_ || !b.overdrawn_; });
  --b.waiting_;
  if (b.held_ + more <= b.limit_) {
    b.held_ += more;
    bytes_ = bytes;
    b.peak_ = std::max(b.peak_, b.held_);
    return;
  }
  // What this worker held moves out of the budget with it.
  b.held_ -= bytes_;
  bytes_ = 0;
  b.overdrawn_ = true;
  over_ = true;
  b.freed_.notify_all();
}

void LineGrant::release() {
  if (budget_ == nullptr || !held()) return;
  LineBudget& b = *budget_;
  {
    std::lock_guard<std::mutex> lock(b.mutex_);
    b.held_ -= bytes_;
    if (over_) b.overdrawn_ = false;
  }
  bytes_ = 0;
  over_ = false;
  b.freed_.notify_all();
}

}  // namespace sorvik
