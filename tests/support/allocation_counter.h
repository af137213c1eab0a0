// Counts the heap allocations the current thread makes while a counter is
// alive, through the test binary's own global operator new. Tests of code
// that must not allocate wrap the calls in one. The same operator new can
// refuse large allocations, for tests of what exhausted memory does.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sorvik::testing {

class AllocationCounter {
 public:
  AllocationCounter();
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;

  // Allocations on this thread since the counter was made.
  std::uint64_t count() const;

 private:
  std::uint64_t start_;
  bool was_counting_;
};

// While one is alive, every allocation of at least `bytes` bytes fails, on
// every thread (operator new throws std::bad_alloc, the nothrow forms give
// null).
class FailLargeAllocations {
 public:
  explicit FailLargeAllocations(std::size_t bytes);
  ~FailLargeAllocations();
  FailLargeAllocations(const FailLargeAllocations&) = delete;
  FailLargeAllocations& operator=(const FailLargeAllocations&) = delete;
};

}  // namespace sorvik::testing
