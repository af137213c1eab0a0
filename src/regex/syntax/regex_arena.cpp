/*
 * Bump allocator for one parse. Memory comes from malloc'd blocks chained through a header at
 * their start, and each request is carved, after alignment, from the newest block. The destructor
 * frees the whole chain. The budget counts requested bytes only, not padding or abandoned block
 * tails. A request past the budget sets the over-budget flag and yields null; a failed malloc
 * yields null with the flag clear.
 */
#include "regex/syntax/regex_arena.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace sorvik {

struct RegexArena::Block {
  Block* next;
};

namespace {
constexpr std::size_t kBlockBytes = 64 << 10;
// malloc returns max-aligned memory, so the usable area after this header starts at
// alignof(std::max_align_t).
constexpr std::size_t kHeader = alignof(std::max_align_t);
}  // namespace

RegexArena::~RegexArena() {
  while (blocks_ != nullptr) {
    Block* next = blocks_->next;
    std::free(blocks_);
    blocks_ = next;
  }
}

void* RegexArena::allocate(std::size_t bytes, std::size_t align) {
  // used_ grows only by requests that fit, so budget_ - used_ never wraps. With budget 100 and
  // used 90, a 16-byte request is refused.
  if (bytes > budget_ - used_) {
    over_budget_ = true;
    return nullptr;
  }
  auto aligned = [&](char* at) {
    auto address = reinterpret_cast<std::uintptr_t>(at);
    // Rounds up to the next multiple of align: address 0x1003 with align 8 gives 0x1008, and an
    // aligned address is unchanged.
    return at + ((align - address % align) % align);
  };
  // Before the first block, next_ is null, which forces a block to be allocated.
  char* at = next_ != nullptr ? aligned(next_) : nullptr;
  if (at == nullptr || static_cast<std::size_t>(end_ - at) < bytes) {
    // A request larger than a block gets a block of its own size.
    std::size_t size = kHeader + (bytes + align > kBlockBytes ? bytes + align : kBlockBytes);
    auto* block = static_cast<Block*>(std::malloc(size));
    // A heap failure leaves over_budget_ false, which tells callers it is not a budget refusal.
    if (block == nullptr) return nullptr;
    block->next = blocks_;
    blocks_ = block;
    next_ = reinterpret_cast<char*>(block) + kHeader;
    end_ = reinterpret_cast<char*>(block) + size;
    at = aligned(next_);
  }
  next_ = at + bytes;
  used_ += bytes;
  return at;
}

RegexNode* RegexArena::newNode() {
  return static_cast<RegexNode*>(allocate(sizeof(RegexNode), alignof(RegexNode)));
}

CodePointRange* RegexArena::newRanges(std::size_t count) {
  // Checking the count before multiplying keeps count * sizeof from overflowing; any larger count
  // would exceed the budget anyway.
  if (count > budget_ / sizeof(CodePointRange)) {
    over_budget_ = true;
    return nullptr;
  }
  return static_cast<CodePointRange*>(allocate(count * sizeof(CodePointRange), alignof(CodePointRange)));
}

}  // namespace sorvik
