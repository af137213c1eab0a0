// The allocator of what the service hands to its host: the C heap in every
// handle, or a test's allocator that runs out on cue. Nothing allocated
// through it throws; a failure is a null answer that the caller turns into
// its out-of-memory code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace sorvik {

struct ServiceAllocator {
  void* (*allocate)(void* context, std::size_t bytes) = nullptr;  // null when out of memory
  void (*release)(void* context, void* memory) = nullptr;
  void* context = nullptr;

  void* take(std::size_t bytes) const { return allocate(context, bytes); }
  void give(void* memory) const {
    if (memory != nullptr) release(context, memory);
  }
};

// malloc and free.
ServiceAllocator cHeapAllocator();

// The byte size of `count` elements of `size` bytes, or 0 when it overflows.
inline std::size_t arrayBytes(std::size_t count, std::size_t size) {
  std::size_t bytes = 0;
  return __builtin_mul_overflow(count, size, &bytes) ? 0 : bytes;
}

// A growable array of plain records over a ServiceAllocator. Growth that
// fails leaves the array as it was and answers false.
template <class T>
class GrowArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  explicit GrowArray(ServiceAllocator allocator) : allocator_(allocator) {}
  GrowArray(GrowArray&& other) noexcept
      : allocator_(other.allocator_), items_(other.items_), size_(other.size_), capacity_(other.capacity_) {
    other.items_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  GrowArray(const GrowArray&) = delete;
  GrowArray& operator=(const GrowArray&) = delete;
  GrowArray& operator=(GrowArray&&) = delete;
  ~GrowArray() { allocator_.give(items_); }

  // Room for at least `wanted` elements.
  bool reserve(std::size_t wanted) {
    if (wanted <= capacity_) return true;
    std::size_t grown = capacity_ + capacity_ / 2 + 16;
    if (grown < wanted || grown < capacity_) grown = wanted;
    return growTo(grown);
  }
  // Room for at least one more element but never more than `most` in all;
  // false at `most`.
  bool reserveOneWithin(std::size_t most) {
    if (size_ < capacity_) return true;
    if (size_ >= most) return false;
    std::size_t grown = capacity_ + capacity_ / 2 + 16;
    if (grown < capacity_ || grown > most) grown = most;
    return growTo(grown);
  }
  bool push(const T& item) {
    if (size_ == capacity_ && (size_ == SIZE_MAX || !reserve(size_ + 1))) return false;
    items_[size_++] = item;
    return true;
  }
  void clear() { size_ = 0; }

  T* data() { return items_; }
  const T* data() const { return items_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  T& operator[](std::size_t i) { return items_[i]; }
  const T& operator[](std::size_t i) const { return items_[i]; }
  std::span<const T> view() const { return {items_, size_}; }

 private:
  bool growTo(std::size_t grown) {
    const std::size_t bytes = arrayBytes(grown, sizeof(T));
    if (bytes == 0) return false;
    T* items = static_cast<T*>(allocator_.take(bytes));
    if (items == nullptr) return false;
    if (size_ != 0) std::memcpy(static_cast<void*>(items), items_, size_ * sizeof(T));
    allocator_.give(items_);
    items_ = items;
    capacity_ = grown;
    return true;
  }

  ServiceAllocator allocator_;
  T* items_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace sorvik
