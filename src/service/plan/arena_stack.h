// A growable stack of plain values in a PlanArena. Growing copies into a
// block twice the size; the old block stays in the arena until it goes,
// which at most doubles what the stack costs.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "service/plan/plan_arena.h"

namespace sorvik {

template <class T>
class ArenaStack {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  explicit ArenaStack(PlanArena& arena) : arena_(&arena) {}

  // False when the arena is out of room; the stack is then as it was.
  [[nodiscard]] bool push(const T& value) {
    if (size_ == capacity_ && !grow()) return false;
    data_[size_++] = value;
    return true;
  }
  T pop() { return data_[--size_]; }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }

 private:
  bool grow() {
    const std::size_t capacity = capacity_ == 0 ? 64 : 2 * capacity_;
    T* fresh = arena_->allocateArray<T>(capacity);
    if (fresh == nullptr) return false;
    if (size_ != 0) std::memcpy(fresh, data_, size_ * sizeof(T));
    data_ = fresh;
    capacity_ = capacity;
    return true;
  }

  PlanArena* arena_;
  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace sorvik
