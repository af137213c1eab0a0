// Counts the heap allocations the current thread makes while a counter is
// alive, through the test binary's own global operator new. Tests of code
// that must not allocate wrap the calls in one.
#pragma once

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

}  // namespace sorvik::testing
