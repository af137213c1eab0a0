// A set of byte values: byte b is bit b mod 64 of word b / 64.
#pragma once

#include <array>
#include <cstdint>

namespace sorvik {

using ByteSet = std::array<std::uint64_t, 4>;

inline bool hasByte(const ByteSet& set, std::uint8_t byte) {
  return (set[byte / 64] >> (byte % 64)) & 1;
}

inline void addByteRange(ByteSet& set, std::uint8_t lo, std::uint8_t hi) {
  for (unsigned b = lo; b <= hi; ++b) set[b / 64] |= std::uint64_t{1} << (b % 64);
}

}  // namespace sorvik
