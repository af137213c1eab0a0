/*
 * Hands out bytes by bumping a cursor through the newest page-backed block. When a request does
 * not fit, a fresh block is taken and the rest of the old one stays unused. Block sizes double
 * from 256 KiB to 32 MiB, and release frees every block at once.
 */
#include "corpus/text_arena.h"

#include <cstring>
#include <utility>

#include "platform/page_memory.h"

namespace sorvik {
namespace {
// Buffers double from the first size to the last, so a small corpus stays
// small and a large one lives in a few large, page-fault-cheap buffers.
constexpr std::size_t kFirstBlockBytes = 256 * 1024;
constexpr std::size_t kLastBlockBytes = 32u << 20;
}  // namespace

TextArena::TextArena(TextArena&& other) noexcept
    : blocks_(std::move(other.blocks_)),
      cursor_(other.cursor_),
      left_(other.left_),
      capacity_(other.capacity_),
      next_block_(other.next_block_) {
  // The source keeps no blocks, so its destructor frees nothing that now belongs to this arena.
  other.blocks_.clear();
  other.cursor_ = nullptr;
  other.left_ = 0;
  other.capacity_ = 0;
}

TextArena& TextArena::operator=(TextArena&& other) noexcept {
  if (this != &other) {
    release();
    blocks_ = std::move(other.blocks_);
    cursor_ = other.cursor_;
    left_ = other.left_;
    capacity_ = other.capacity_;
    next_block_ = other.next_block_;
    other.blocks_.clear();
    other.cursor_ = nullptr;
    other.left_ = 0;
    other.capacity_ = 0;
  }
  return *this;
}

void TextArena::release() {
  for (Block& block : blocks_) freePages(block.data, block.size);
  blocks_.clear();
  cursor_ = nullptr;
  left_ = 0;
  capacity_ = 0;
  // A released arena starts over at the small first block size.
  next_block_ = kFirstBlockBytes;
}

char* TextArena::newBlock(std::size_t bytes) {
  char* data = static_cast<char*>(allocatePages(bytes));
  if (!data) return nullptr;
  blocks_.push_back(Block{data, bytes});
  capacity_ += bytes;
  return data;
}

char* TextArena::allocate(std::size_t bytes) {
  if (bytes == 0) bytes = 1;  // a real address, never the failure answer
  if (bytes > left_) {
    // A request larger than the scheduled size gets a block of exactly its size: with next_block_
    // at 256 KiB, a 1 MiB file gets a 1 MiB block, and the next block is 512 KiB.
    std::size_t size = bytes > next_block_ ? bytes : next_block_;
    char* data = newBlock(size);
    if (!data) return nullptr;
    // Growth stops at 32 MiB, which is 256 KiB doubled seven times.
    if (next_block_ < kLastBlockBytes) next_block_ *= 2;
    cursor_ = data;
    left_ = size;
  }
  char* out = cursor_;
  cursor_ += bytes;
  left_ -= bytes;
  return out;
}

void TextArena::giveBack(std::string_view last) {
  // An empty view, or anything but the latest allocation, is left alone.
  if (last.empty() || last.data() + last.size() != cursor_) return;
  cursor_ -= last.size();
  left_ += last.size();
}

std::optional<std::string_view> TextArena::copy(std::string_view bytes) {
  // Empty input takes no room and cannot fail.
  if (bytes.empty()) return std::string_view();
  char* out = allocate(bytes.size());
  if (!out) return std::nullopt;
  std::memcpy(out, bytes.data(), bytes.size());
  return std::string_view(out, bytes.size());
}

}  // namespace sorvik
