// Scratch memory of one search plan: a bump arena over the heap, released
// whole when the plan is done, with a byte limit so that a hostile pattern
// costs a bounded amount of the host's memory. Running out is an answer
// (null), never the end of the process.
#pragma once

#include <cstddef>
#include <limits>

namespace sorvik {

inline constexpr std::size_t kNoPlanArenaLimit = std::numeric_limits<std::size_t>::max();

class PlanArena {
 public:
  // `byte_limit` bounds the bytes the arena takes from the heap, headers
  // included.
  explicit PlanArena(std::size_t byte_limit = kNoPlanArenaLimit) : limit_(byte_limit) {}
  ~PlanArena();
  PlanArena(const PlanArena&) = delete;
  PlanArena& operator=(const PlanArena&) = delete;

  // Uninitialised room for `bytes` bytes at a multiple of `align` (a power
  // of two), or null when the limit or the heap is reached.
  void* allocate(std::size_t bytes, std::size_t align);

  template <class T>
  T* allocateArray(std::size_t count) {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) return nullptr;
    return static_cast<T*>(allocate(count * sizeof(T), alignof(T)));
  }

  // Bytes taken from the heap so far.
  std::size_t bytesTaken() const { return taken_; }

 private:
  struct Block;

  std::size_t limit_;
  std::size_t taken_ = 0;
  std::size_t next_block_bytes_ = 0;
  Block* blocks_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace sorvik
