// The search for the next byte of a 256-bit byte set, and the record that
// prepares a set for it: a single byte goes to the plain byte search, up to
// eight runs of consecutive bytes to vector range tests, anything else byte
// by byte.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "regex/syntax/byte_set.h"

namespace sorvik {

struct ByteRange {
  std::uint8_t lo = 0;
  std::uint8_t hi = 0;
};

inline constexpr std::size_t kMaxSkipRanges = 8;

struct SkipAccelerator {
  ByteSet byte_set{};
  // High 16 bits 65535 / w, low 16 bits w, w the summed source-text frequency
  // of the set's bytes (held to 65535); 0xFFFF0000 for an empty set. Callers
  // read it to decide whether skipping pays; the search ignores it.
  std::uint32_t rarity = 0;
  std::uint8_t single_byte = 0;
  bool is_single_byte = false;
  std::array<ByteRange, kMaxSkipRanges> ranges{};
  // Valid entries of `ranges`; 0 for a single byte, an empty set or more
  // than eight runs.
  std::uint8_t range_count = 0;
};

// The one routine that fills an accelerator from a set.
SkipAccelerator makeSkipAccelerator(const ByteSet& set);

// The least p >= from with haystack[p] in the set, or none.
std::optional<std::uint64_t> skipToClassByte(const SkipAccelerator& accelerator,
                                             std::span<const std::uint8_t> haystack, std::uint64_t from);

}  // namespace sorvik
