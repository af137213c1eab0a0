// Memory for lines longer than a read piece, shared by the workers of one
// run: a worker whose buffer must grow past the read size asks the budget
// first. Within the budget it grows at once; past it, one worker at a time
// may still grow without bound, so a line of any length is read and no file
// is refused, and the others wait until bytes come back. Peak memory of the
// grown buffers stays under the budget plus one buffer.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace sorvik {

// The budget of a `patterns` run: about a gibibyte of grown buffers.
inline constexpr std::size_t kPatternsLineBudgetBytes = std::size_t{1} << 30;

class LineBudget {
 public:
  explicit LineBudget(std::size_t bytes) : limit_(bytes) {}
  LineBudget(const LineBudget&) = delete;
  LineBudget& operator=(const LineBudget&) = delete;

  // The most bytes held within the budget at once (the one worker past it
  // not counted).
  std::size_t peak() const;
  // Whether some worker waits for bytes.
  bool contended() const;

 private:
  friend class LineGrant;

  mutable std::mutex mutex_;
  std::condition_variable freed_;
  const std::size_t limit_;
  std::size_t held_ = 0;
  std::size_t peak_ = 0;
  std::size_t waiting_ = 0;
  bool overdrawn_ = false;  // one worker grows past the budget
};

// One worker's share of a budget, given back when it is released or dropped.
// Without a budget every growth is granted.
class LineGrant {
 public:
  explicit LineGrant(LineBudget* budget) : budget_(budget) {}
  LineGrant(const LineGrant&) = delete;
  LineGrant& operator=(const LineGrant&) = delete;
  ~LineGrant() { release(); }

  // Holds `bytes` in all (more than now); waits while others hold the bytes
  // and another worker is past the budget.
  void growTo(std::size_t bytes);
  void release();
  bool held() const { return bytes_ > 0 || over_; }

 private:
  LineBudget* budget_;
  std::size_t bytes_ = 0;  // within the budget
  bool over_ = false;      // this worker is the one past it
};

}  // namespace sorvik
