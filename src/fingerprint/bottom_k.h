// Bottom-k selection: the k smallest of a stream of u64 values, kept in a
// fixed max-heap so that selection never allocates.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace sorvik {

template <std::size_t K>
class BottomK {
 public:
  // For streams whose values are distinct by construction.
  void offer(std::uint64_t value) {
    if (size_ < K) {
      heap_[size_++] = value;
      std::push_heap(heap_.begin(), heap_.begin() + size_);
    } else if (value < heap_[0]) {
      replaceTop(value);
    }
  }

  // For streams that may repeat a value: a value already held is not taken
  // twice. The membership scan runs only for values that would be kept.
  void offerDistinct(std::uint64_t value) {
    if (size_ == K && value >= heap_[0]) return;
    if (std::find(heap_.begin(), heap_.begin() + size_, value) != heap_.begin() + size_) return;
    offer(value);
  }

  // Writes the held values ascending into `out` (zero after them) and
  // returns their number.
  template <std::size_t N>
  std::uint16_t finish(std::array<std::uint64_t, N>& out) const {
    static_assert(N >= K);
    out.fill(0);
    std::copy(heap_.begin(), heap_.begin() + size_, out.begin());
    std::sort(out.begin(), out.begin() + size_);
    return static_cast<std::uint16_t>(size_);
  }

 private:
  void replaceTop(std::uint64_t value) {
    std::size_t hole = 0;
    for (;;) {
      std::size_t child = 2 * hole + 1;
      if (child >= size_) break;
      if (child + 1 < size_ && heap_[child + 1] > heap_[child]) ++child;
      if (heap_[child] <= value) break;
      heap_[hole] = heap_[child];
      hole = child;
    }
    heap_[hole] = value;
  }

  std::array<std::uint64_t, K> heap_{};
  std::size_t size_ = 0;
};

}  // namespace sorvik
