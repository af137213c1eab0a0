/*
 * Turns a POSIX class name into its byte set, using a constant table that gives each name up to
 * four inclusive byte ranges. The table is ordered by name length. A second table of row offsets
 * lets a lookup scan only the rows whose names have the requested length; the matching row's
 * ranges are then added one by one into an empty set.
 */
#include "regex/syntax/posix_class.h"

#include <cstdint>

namespace sorvik {
namespace {

// Inclusive bounds: {0x30, 0x39} covers the ten ASCII digits.
struct ByteRange {
  std::uint8_t lo;
  std::uint8_t hi;
};

// Only the first `count` entries of `ranges` are read; any unused entries stay zero.
struct PosixClass {
  std::string_view name;
  ByteRange ranges[4];
  std::uint8_t count;
};

// Grouped by name length so a lookup compares only the names that can match.
constexpr PosixClass kPosixClasses[] = {
    {"word", {{0x30, 0x39}, {0x41, 0x5A}, {0x5F, 0x5F}, {0x61, 0x7A}}, 4},
    {"alnum", {{0x30, 0x39}, {0x41, 0x5A}, {0x61, 0x7A}}, 3},
    {"alpha", {{0x41, 0x5A}, {0x61, 0x7A}}, 2},
    {"ascii", {{0x00, 0x7F}}, 1},
    {"blank", {{0x09, 0x09}, {0x20, 0x20}}, 2},
    {"cntrl", {{0x00, 0x1F}, {0x7F, 0x7F}}, 2},
    {"digit", {{0x30, 0x39}}, 1},
    {"graph", {{0x21, 0x7E}}, 1},
    {"lower", {{0x61, 0x7A}}, 1},
    {"print", {{0x20, 0x7E}}, 1},
    {"punct", {{0x21, 0x2F}, {0x3A, 0x40}, {0x5B, 0x60}, {0x7B, 0x7E}}, 4},
    {"space", {{0x09, 0x0D}, {0x20, 0x20}}, 2},
    {"upper", {{0x41, 0x5A}}, 1},
    {"xdigit", {{0x30, 0x39}, {0x41, 0x46}, {0x61, 0x66}}, 3},
};

constexpr std::size_t kShortestName = 4;
constexpr std::size_t kLongestName = 6;
// The first row of each name length from 4 to 6, and the end of the table.
constexpr std::size_t kFirstRowOfLength[] = {0, 1, 13, 14};

}  // namespace

// The length check keeps slot in 0..2, so slot + 1 stays inside the four-entry offset table. For
// example, "xdigit" has length 6 and slot 2, so only row 13 is compared.
std::optional<ByteSet> posixClassBytes(std::string_view name) {
  if (name.size() < kShortestName || name.size() > kLongestName) return std::nullopt;
  std::size_t slot = name.size() - kShortestName;
  for (std::size_t i = kFirstRowOfLength[slot]; i < kFirstRowOfLength[slot + 1]; ++i) {
    const PosixClass& row = kPosixClasses[i];
    if (row.name != name) continue;
    ByteSet set{};
    for (std::uint8_t k = 0; k < row.count; ++k) addByteRange(set, row.ranges[k].lo, row.ranges[k].hi);
    return set;
  }
  return std::nullopt;
}

}  // namespace sorvik
