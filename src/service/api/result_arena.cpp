/*
 * Bump allocation over blocks from the set's allocator: allocate carves aligned room from the
 * newest block or starts a new one, and release gives every block back at once. Each block's
 * header links to the block before it, and a new block leaves the older block's unused room
 * behind.
 */
#include "service/api/result_arena.h"

#include <cstring>

namespace sorvik {
namespace {

constexpr std::size_t kHeader = 16;  // keeps every block's payload 16-aligned
constexpr std::size_t kLargestBlockStep = std::size_t{1} << 20;
static_assert(kHeader >= sizeof(void*) + sizeof(std::size_t));

}  // namespace

void* ResultArena::allocate(std::size_t bytes, std::size_t alignment) {
  if (bytes == 0) return nullptr;
  // Rounds up to the alignment: a cursor of 0x1003 with alignment 8 gives 0x1008.
  const std::uintptr_t aligned = (cursor_ + (alignment - 1)) & ~std::uintptr_t{alignment - 1};
  // A cursor of 0 means there is no block yet; testing aligned <= end_ first keeps end_ - aligned
  // from wrapping.
  if (cursor_ != 0 && aligned <= end_ && bytes <= end_ - aligned) {
    cursor_ = aligned + bytes;
    return reinterpret_cast<void*>(aligned);
  }
  // A fresh block: doubling up to a step of 1 MiB, or the request's own size.
  std::size_t size = next_block_;
  if (size < bytes) size = bytes;
  if (size > SIZE_MAX - kHeader) return nullptr;
  void* memory = allocator_.take(size + kHeader);
  if (memory == nullptr) return nullptr;
  // Block sizes go 4096, 8192 and so on up to 1 MiB, then stay there.
  if (next_block_ < kLargestBlockStep) next_block_ *= 2;
  Block* block = static_cast<Block*>(memory);
  block->next = blocks_;
  block->size = size;
  blocks_ = block;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(memory) + kHeader;
  cursor_ = start + bytes;
  end_ = start + size;
  return reinterpret_cast<void*>(start);
}

void* ResultArena::copy(const void* bytes, std::size_t length, std::size_t alignment) {
  void* out = allocate(length, alignment);
  if (out != nullptr) std::memcpy(out, bytes, length);
  return out;
}

void ResultArena::release() {
  while (blocks_ != nullptr) {
    Block* next = blocks_->next;
    allocator_.give(blocks_);
    blocks_ = next;
  }
  cursor_ = end_ = 0;
}

}  // namespace sorvik
