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

// The first '\n' at or after `position`, or the length.
inline std::uint64_t lineEndAt(std::span<const std::uint8_t> bytes, std::uint64_t position) {
  if (position >= bytes.size()) return bytes.size();
  const void* newline = std::memchr(bytes.data() + position, '\n', bytes.size() - position);
  return newline ? static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(newline) - bytes.data())
                 : bytes.size();
}

}  // namespace sorvik
