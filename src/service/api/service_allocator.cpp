/*
 * A ServiceAllocator over malloc and free; both callbacks ignore the context pointer.
 */
#include "service/api/service_allocator.h"

#include <cstdlib>

namespace sorvik {

ServiceAllocator cHeapAllocator() {
  ServiceAllocator allocator;
  allocator.allocate = [](void*, std::size_t bytes) { return std::malloc(bytes); };
  allocator.release = [](void*, void* memory) { std::free(memory); };
  return allocator;
}

}  // namespace sorvik
