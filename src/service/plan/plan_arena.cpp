#include "service/plan/plan_arena.h"

#include <cstdint>
#include <cstdlib>

namespace sorvik {

struct PlanArena::Block {
  Block* next;
};

namespace {
// Blocks double from the first size to the last, so a small pattern costs
// little and a large one few heap calls; a larger request gets its own block.
constexpr std::size_t kFirstBlockBytes = 16 << 10;
constexpr std::size_t kLastBlockBytes = 1 << 20;
constexpr std::size_t kHeader = alignof(std::max_align_t);
}  // namespace

PlanArena::~PlanArena() {
  while (blocks_ != nullptr) {
    Block* next = blocks_->next;
    std::free(blocks_);
    blocks_ = next;
  }
}

void* PlanArena::allocate(std::size_t bytes, std::size_t align) {
  auto padding = [align](const char* at) {
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    return (align - address % align) % align;
  };
  if (next_ != nullptr) {
    const std::size_t pad = padding(next_);
    const auto room = static_cast<std::size_t>(end_ - next_);
    if (pad <= room && bytes <= room - pad) {
      char* at = next_ + pad;
      next_ = at + bytes;
      return at;
    }
  }
  if (bytes > std::numeric_limits<std::size_t>::max() / 2) return nullptr;
  if (next_block_bytes_ == 0) next_block_bytes_ = kFirstBlockBytes;
  const std::size_t wanted = kHeader + bytes + align;
  const bool own_block = wanted > next_block_bytes_;
  const std::size_t size = own_block ? wanted : next_block_bytes_;
  if (size > limit_ - taken_) return nullptr;
  auto* block = static_cast<Block*>(std::malloc(size));
  if (block == nullptr) return nullptr;
  block->next = blocks_;
  blocks_ = block;
  taken_ += size;
  char* at = reinterpret_cast<char*>(block) + kHeader;
  at += padding(at);
  // A block of its own leaves the current block's room for what follows.
  if (own_block) return at;
  if (next_block_bytes_ < kLastBlockBytes) next_block_bytes_ *= 2;
  next_ = at + bytes;
  end_ = reinterpret_cast<char*>(block) + size;
  return at;
}

}  // namespace sorvik
