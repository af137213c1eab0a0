// An array of records too large to zero on one thread: its storage is
// value-initialised in shares on several threads, so the first touch of
// hundreds of megabytes (page faults and zeroing) does not hold up the
// parallel pass that fills it next. Allocation failure throws, as a vector's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

#include "platform/threads.h"
#include "platform/work_split.h"

namespace sorvik {

template <class T>
class ParallelArray {
  static_assert(std::is_trivially_destructible_v<T>, "the storage is freed without destroying records");

 public:
  explicit ParallelArray(std::size_t count)
      : data_(static_cast<T*>(::operator new(count * sizeof(T), std::align_val_t{alignof(T)}))), count_(count) {
    const std::vector<std::uint64_t> bounds = splitChunks(count, sizeof(T), kGranule);
    runShares(bounds.size() - 1, [&](std::size_t share) {
      std::uninitialized_value_construct(data_ + bounds[share], data_ + bounds[share + 1]);
    });
  }
  ~ParallelArray() { ::operator delete(data_, std::align_val_t{alignof(T)}); }
  ParallelArray(const ParallelArray&) = delete;
  ParallelArray& operator=(const ParallelArray&) = delete;

  std::span<T> span() { return {data_, count_}; }
  std::span<const T> span() const { return {data_, count_}; }

 private:
  static constexpr std::uint64_t kGranule = 64;

  T* data_;
  std::size_t count_;
};

}  // namespace sorvik
