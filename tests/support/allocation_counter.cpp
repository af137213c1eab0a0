/*
 * Replaces the global new and delete operators so tests can count allocations made on the current
 * thread and make any allocation of at least a chosen size fail. Every new form goes through
 * allocate or allocateAligned: throwing forms turn a null result into std::bad_alloc, and nothrow
 * forms return the null. Every delete form calls std::free, which matches malloc and
 * posix_memalign. AllocationCounter turns counting on for its own lifetime, and
 * FailLargeAllocations sets the refusal size shared by all threads.
 */
#include "support/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Both are per thread, so a counter sees only the allocations of the thread that made it.
thread_local bool counting = false;
thread_local std::uint64_t allocations = 0;
// Shared by all threads; at SIZE_MAX only a request of SIZE_MAX bytes is refused.
std::atomic<std::size_t> refused_from{SIZE_MAX};

void* allocate(std::size_t size) {
  // Counting comes before the size check, so refused requests are counted too.
  if (counting) ++allocations;
  if (size >= refused_from.load(std::memory_order_relaxed)) return nullptr;
  // A zero-byte request asks malloc for one byte, since malloc(0) may return null and orThrow
  // would then throw.
  return std::malloc(size == 0 ? 1 : size);
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
  if (counting) ++allocations;
  if (size >= refused_from.load(std::memory_order_relaxed)) return nullptr;
  const std::size_t align = static_cast<std::size_t>(alignment);
  void* block = nullptr;
  // Alignments below sizeof(void*) are raised to it, because posix_memalign requires at least
  // that.
  if (posix_memalign(&block, align < sizeof(void*) ? sizeof(void*) : align, size == 0 ? 1 : size) != 0) return nullptr;
  return block;
}

void* orThrow(void* block) {
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return orThrow(allocate(size)); }
void* operator new[](std::size_t size) { return orThrow(allocate(size)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return orThrow(allocateAligned(size, alignment)); }
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return orThrow(allocateAligned(size, alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocateAligned(size, alignment);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }

namespace sorvik::testing {

// start_ lets count() report only what came after construction; was_counting_ restores the
// enclosing state, so nested counters work.
AllocationCounter::AllocationCounter() : start_(allocations), was_counting_(counting) { counting = true; }

AllocationCounter::~AllocationCounter() { counting = was_counting_; }

std::uint64_t AllocationCounter::count() const { return allocations - start_; }

FailLargeAllocations::FailLargeAllocations(std::size_t bytes) { refused_from.store(bytes); }

// Resets to SIZE_MAX rather than to the previous size, so nested refusals do not stack.
FailLargeAllocations::~FailLargeAllocations() { refused_from.store(SIZE_MAX); }

}  // namespace sorvik::testing
