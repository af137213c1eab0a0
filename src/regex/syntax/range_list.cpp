/*
 * Implements the growable range list over a pluggable allocator whose one reallocate callback both
 * grows a block and, given zero bytes, frees it. The default allocator wraps the C heap. The list
 * owns its block: a move hands the block over and leaves the source empty, and release returns the
 * block through the allocator that grew it. Growth checks for size overflow and reports
 * OutOfMemory as an Error, with no exceptions.
 */
#include "regex/syntax/code_point_range.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

#include "platform/result.h"

namespace sorvik {

RangeAllocator heapRangeAllocator() {
  RangeAllocator allocator;
  // A zero size frees the block explicitly and returns null, since realloc with size zero is
  // implementation-defined in C.
  allocator.reallocate = [](void* block, std::size_t bytes, void*) -> void* {
    if (bytes == 0) {
      std::free(block);
      return nullptr;
    }
    return std::realloc(block, bytes);
  };
  return allocator;
}

RangeList::~RangeList() { release(); }

// The source keeps its allocator but ends with null data, size 0 and capacity 0, so its destructor
// frees nothing.
RangeList::RangeList(RangeList&& other) noexcept
    : allocator_(other.allocator_),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

// Without the self-check, release would free the block that is then taken from the same object.
RangeList& RangeList::operator=(RangeList&& other) noexcept {
  if (this != &other) {
    release();
    allocator_ = other.allocator_;
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

// Resetting every field lets release run again, from the destructor or a later move, without a
// double free.
void RangeList::release() {
  if (data_ != nullptr) allocator_.reallocate(data_, 0, allocator_.context);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

// Never shrinks. kMaxCount keeps count * sizeof from wrapping. Fields change only after the
// allocator succeeds, so with the heap allocator a failed reserve leaves the old block and
// contents intact.
Error RangeList::reserve(std::size_t count) {
  if (count <= capacity_) return Error::None;
  constexpr std::size_t kMaxCount = std::numeric_limits<std::size_t>::max() / sizeof(CodePointRange);
  if (count > kMaxCount) return Error::OutOfMemory;
  void* grown = allocator_.reallocate(data_, count * sizeof(CodePointRange), allocator_.context);
  if (grown == nullptr) return Error::OutOfMemory;
  data_ = static_cast<CodePointRange*>(grown);
  capacity_ = count;
  return Error::None;
}

Error RangeList::append(CodePointRange range) {
  if (size_ == capacity_) {
    // Doubling keeps a run of appends linear; 8 spares the first few calls.
    std::size_t wanted = capacity_ < 4 ? 8 : capacity_ * 2;
    // Only a doubling that wraps past SIZE_MAX can come out smaller, so it is reported as
    // OutOfMemory. Normal growth goes 0 → 8 → 16 → 32.
    if (wanted < capacity_) return Error::OutOfMemory;
    SORVIK_TRY(reserve(wanted));
  }
  data_[size_++] = range;
  return Error::None;
}

// Room is reserved for every range, but empty ranges are skipped, so size can grow by less than
// ranges.size().
Error RangeList::appendNonEmpty(std::span<const CodePointRange> ranges) {
  if (ranges.size() > std::numeric_limits<std::size_t>::max() - size_) return Error::OutOfMemory;
  std::size_t wanted = size_ + ranges.size();
  if (wanted > capacity_) {
    // The ranges may be this list's own, which growing moves.
    bool own = data_ != nullptr && ranges.data() >= data_ && ranges.data() < data_ + size_;
    // If ranges began at data_ + 3, they are re-pointed at the new data_ + 3 after the move.
    std::size_t offset = own ? static_cast<std::size_t>(ranges.data() - data_) : 0;
    SORVIK_TRY(reserve(std::max(wanted, 2 * capacity_)));
    if (own) ranges = {data_ + offset, ranges.size()};
  }
  for (const CodePointRange& range : ranges)
    if (!range.empty()) data_[size_++] = range;
  return Error::None;
}

// Only shrinks the count; the capacity and block stay, so later appends reuse them.
void RangeList::truncate(std::size_t count) {
  if (count < size_) size_ = count;
}

}  // namespace sorvik
