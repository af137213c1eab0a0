// The bytes a match can begin with, laid out for the scans that skip to
// the next such byte: the set, a single byte when it is one, its runs when
// they are few, and how rare its bytes are in source text.
#pragma once

#include <cstdint>
#include <span>

#include "regex/syntax/byte_set.h"

namespace sorvik {

inline constexpr unsigned kMaxByteSetRuns = 8;

struct ByteSetRun {
  std::uint8_t lo = 0;
  std::uint8_t hi = 0;
};

struct ByteSetFinder {
  ByteSet set{};
  // Low half: the set's summed byte frequencies (0 counted as 1), capped at
  // 65535; high half: 65535 divided by the low half. The empty set is low
  // 0, high 65535. A higher high half skips further.
  std::uint32_t rarity = 0;
  std::uint16_t single = 0;  // 256 + the byte when the set holds exactly one, else 0
  ByteSetRun ranges[kMaxByteSetRuns] = {};
  std::uint8_t range_count = 0;  // 0 for one byte or more than kMaxByteSetRuns runs

  std::uint16_t frequencySum() const { return static_cast<std::uint16_t>(rarity & 0xFFFF); }
  std::uint16_t skipScore() const { return static_cast<std::uint16_t>(rarity >> 16); }
};

// `frequency` is the source-text byte model (occurrences per 65536 bytes).
ByteSetFinder makeByteSetFinder(const ByteSet& set, std::span<const std::uint16_t, 256> frequency);

}  // namespace sorvik
