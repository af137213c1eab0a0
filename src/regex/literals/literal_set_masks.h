// The nibble masks of a short literal list: for each group of eight
// literals, four 16-entry tables (low and high nibble of a literal's first
// two bytes) in which literal 8g + k owns bit k. A window of two bytes can
// begin literal 8g + k only when bit k survives all four lookups; the scans
// (match/literals/literal_set_scan.h) verify every such candidate in full.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace sorvik {

// A literal is a borrowed byte slice; a literal list a slice of them.
using Literal = std::span<const std::uint8_t>;
using LiteralList = std::span<const Literal>;

inline constexpr std::size_t kMaxMaskedLiterals = 64;
inline constexpr std::size_t kMaskGroups = 8;

struct LiteralSetMasks {
  // groups[g][t][v]: t = 0 low nibble of byte 0, 1 high nibble of byte 0,
  // 2 low nibble of byte 1, 3 high nibble of byte 1. Unused groups are zero.
  alignas(16) std::array<std::array<std::array<std::uint8_t, 16>, 4>, kMaskGroups> groups{};
  LiteralList literals;  // borrowed: must outlive the masks
  std::uint8_t group_count = 0;
  bool accepted = false;
};

// Accepted only for 1 to 64 literals of two bytes or more; otherwise the
// result is all zero.
LiteralSetMasks buildLiteralSetMasks(LiteralList literals);

}  // namespace sorvik
