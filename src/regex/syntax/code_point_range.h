// Inclusive ranges of code points and the growable list classes are built
// in. A range is two 32-bit fields, lo first, so an array of them reads as
// the u64 table form (lo in bits 0..20, hi in bits 32..52) that other
// subsystems test code points against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/error.h"

namespace sorvik {

inline constexpr std::uint32_t kMaxCodePoint = 0x10FFFF;

// lo..hi inclusive; lo greater than hi is the empty range.
struct CodePointRange {
  std::uint32_t lo = 0;
  std::uint32_t hi = 0;

  bool empty() const { return lo > hi; }
  bool contains(std::uint32_t c) const { return lo <= c && c <= hi; }
  bool operator==(const CodePointRange&) const = default;
};
static_assert(sizeof(CodePointRange) == 8);

// Where a RangeList grows: `reallocate(block, bytes, context)` behaves like
// realloc (bytes 0 frees and returns null) and returns null on failure
// without touching the block. It never throws.
struct RangeAllocator {
  void* (*reallocate)(void* block, std::size_t bytes, void* context) = nullptr;
  void* context = nullptr;
};

// The process heap; usable from any thread.
RangeAllocator heapRangeAllocator();

// A growable array of ranges together with the allocator it grows with.
// Appends keep the order they are made in; the class operations
// (class_ranges.h) canonicalise before they read. Growth failing is the
// list's one error, OutOfMemory, and leaves the list as it was.
class RangeList {
 public:
  RangeList() : RangeList(heapRangeAllocator()) {}
  explicit RangeList(RangeAllocator allocator) : allocator_(allocator) {}
  ~RangeList();
  RangeList(RangeList&& other) noexcept;
  RangeList& operator=(RangeList&& other) noexcept;
  RangeList(const RangeList&) = delete;
  RangeList& operator=(const RangeList&) = delete;

  std::span<const CodePointRange> ranges() const { return {data_, size_}; }
  std::span<CodePointRange> ranges() { return {data_, size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const RangeAllocator& allocator() const { return allocator_; }

  // Stores the range as given, empty or not.
  Error append(CodePointRange range);
  Error append(std::uint32_t lo, std::uint32_t hi) { return append(CodePointRange{lo, hi}); }
  // Copies every non-empty range of `ranges`.
  Error appendNonEmpty(std::span<const CodePointRange> ranges);
  // Makes room for `count` ranges in all without further growth.
  Error reserve(std::size_t count);
  // Keeps the first `count` ranges.
  void truncate(std::size_t count);
  void clear() { truncate(0); }

 private:
  void release();

  RangeAllocator allocator_;
  CodePointRange* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace sorvik
