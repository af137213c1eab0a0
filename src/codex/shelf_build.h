// Builds the codex shelf of a corpus: the files laid end to end (each with a
// closing newline), its suffix array, BWT, sampled suffix array and
// Huffman-shaped wavelet tree, saved atomically as the shelf file.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "codex/shelf_file.h"
#include "platform/result.h"

namespace sorvik {

// Suffix-array values are 32-bit, so the laid-out text stops here.
inline constexpr std::uint64_t kMaxShelfText = 2147483647;

struct ShelfBuildSummary {
  std::uint64_t file_bytes = 0;
  // In-memory index bytes × 8 per text byte (newlines included).
  double bits_per_char = 0;
};

// The in-memory shelf; Oversized when the text would pass kMaxShelfText,
// Corrupt when a path holds a NUL or the two lists differ in length.
Result<CodexShelf> assembleCodexShelf(std::span<const std::string_view> texts,
                                      std::span<const std::string_view> paths,
                                      std::int64_t build_stamp);

// Assembles, writes and saves the shelf at `target`.
Result<ShelfBuildSummary> buildCodexShelfAt(std::string_view target,
                                            std::span<const std::string_view> texts,
                                            std::span<const std::string_view> paths,
                                            std::int64_t build_stamp);

// The same at the state directory's codex.shelf.
Result<ShelfBuildSummary> buildCodexShelf(std::span<const std::string_view> texts,
                                          std::span<const std::string_view> paths,
                                          std::int64_t build_stamp);

}  // namespace sorvik
