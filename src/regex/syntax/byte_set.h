// A set of byte values: byte b is bit b mod 64 of word b / 64.
#pragma once

#include <array>
#include <cstdint>

namespace sorvik {

using ByteSet = std::array<std::uint64_t, 4>;

inline bool hasByte(const ByteSet& set, std::uint8_t byte) {
  return (set[byte / 64] >> (byte % 64)) & 1;
}

inline bool holdsEveryByte(const ByteSet& set) {
  return (set[0] & set[1] & set[2] & set[3]) == ~std::uint64_t{0};
}

inline void addByteRange(ByteSet& set, std::uint8_t lo, std::uint8_t hi) {
  for (unsigned b = lo; b <= hi; ++b) set[b / 64] |= std::uint64_t{1} << (b % 64);
}

// For each ASCII letter pair, either member present puts both in.
inline void foldAsciiLetters(ByteSet& set) {
  // Upper case is bits 1..26 of word 1, lower case bits 33..58.
  constexpr std::uint64_t kUpper = std::uint64_t{0x3FFFFFF} << 1;
  const std::uint64_t letters = (set[1] & kUpper) | ((set[1] >> 32) & kUpper);
  set[1] |= letters | (letters << 32);
}

}  // namespace sorvik
