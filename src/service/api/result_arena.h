// The arena of one result set: every copied path, line and span array of a
// search, freed at once with the set. Blocks come from the set's allocator,
// so running out of memory is a null answer, never an exception.
#pragma once

#include <cstddef>
#include <cstdint>

#include "service/api/service_allocator.h"

namespace sorvik {

class ResultArena {
 public:
  explicit ResultArena(ServiceAllocator allocator) : allocator_(allocator) {}
  ResultArena(const ResultArena&) = delete;
  ResultArena& operator=(const ResultArena&) = delete;
  ~ResultArena() { release(); }

  // Room for `bytes` bytes aligned to `alignment` (a power of two, at most
  // 16); null for 0 bytes, which allocates nothing, and when memory is out.
  void* allocate(std::size_t bytes, std::size_t alignment);
  // A copy of the bytes; null for an empty copy and when memory is out
  // (tell them apart by the length).
  void* copy(const void* bytes, std::size_t length, std::size_t alignment);
  void release();

 private:
  struct Block {
    Block* next;
    std::size_t size;  // usable bytes after the header
  };

  ServiceAllocator allocator_;
  Block* blocks_ = nullptr;
  std::uintptr_t cursor_ = 0;
  std::uintptr_t end_ = 0;
  std::size_t next_block_ = 4096;
};

}  // namespace sorvik
