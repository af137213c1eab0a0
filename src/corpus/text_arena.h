// A bump arena for the bytes of a loaded corpus: file texts and paths. It
// is owned by one thread at a time and released whole. Its buffers are whole
// pages from the system, so exhausted memory is an answer (nullptr) the
// loaders can tolerate instead of the end of the process.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace sorvik {

class TextArena {
 public:
  TextArena() = default;
  TextArena(TextArena&& other) noexcept;
  TextArena& operator=(TextArena&& other) noexcept;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;
  ~TextArena() { release(); }

  // Room for `bytes` bytes (alignment 1), or nullptr when the heap is out.
  char* allocate(std::size_t bytes);
  // A copy of `bytes` in the arena, or nothing when the heap is out.
  std::optional<std::string_view> copy(std::string_view bytes);
  // Takes back the bytes of the last allocation (nothing may have been
  // allocated after it); they are reused by the next one.
  void giveBack(std::string_view last);
  // Bytes of every buffer the arena holds.
  std::size_t capacity() const { return capacity_; }
  void release();

 private:
  struct Block {
    char* data = nullptr;
    std::size_t size = 0;
  };
  char* newBlock(std::size_t bytes);

  std::vector<Block> blocks_;
  char* cursor_ = nullptr;
  std::size_t left_ = 0;
  std::size_t capacity_ = 0;
  std::size_t next_block_ = 256 * 1024;
};

}  // namespace sorvik
