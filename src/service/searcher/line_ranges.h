// A buffer's lines: each a view of its bytes without the terminator
// (a line feed, or NUL for NUL-separated data). A buffer that ends with a
// terminator has no empty line after it; an empty buffer has no line.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace sorvik {

// The number of `byte` in the data.
std::uint64_t countByte(std::span<const std::uint8_t> data, std::uint8_t byte);

// Appends one view per line of the data to `lines`.
void splitLineRanges(std::string_view data, char terminator, std::vector<std::string_view>& lines);

// Just after the last terminator before `position`, or 0.
std::uint64_t lineStartAt(std::span<const std::uint8_t> data, std::uint64_t position, char terminator);

// The first terminator at or after `position`, or the length.
std::uint64_t lineEndFrom(std::span<const std::uint8_t> data, std::uint64_t position, char terminator);

}  // namespace sorvik
