// The bounds of the line that holds a position: a line is a maximal run of
// bytes without '\n'.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

namespace sorvik {

// Just after the last '\n' before `position`, or 0.
inline std::uint64_t lineStartBefore(std::span<const std::uint8_t> bytes, std::uint64_t position) {
  while (position > 0 && bytes[position - 1] != '\n') --position;
  return position;
}

// Just after the last '\n' in [floor, position), or `floor`.
inline std::uint64_t lineStartWithin(std::span<const std::uint8_t> bytes, std::uint64_t floor,
                                     std::uint64_t position) {
  const void* newline = floor < position ? memrchr(bytes.data() + floor, '\n', position - floor) : nullptr;
  return newline ? static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(newline) - bytes.data()) + 1 : floor;
}

// The first '\n' at or after `position`, or the length.
inline std::uint64_t lineEndAt(std::span<const std::uint8_t> bytes, std::uint64_t position) {
  if (position >= bytes.size()) return bytes.size();
  const void* newline = std::memchr(bytes.data() + position, '\n', bytes.size() - position);
  return newline ? static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(newline) - bytes.data())
                 : bytes.size();
}

}  // namespace sorvik
