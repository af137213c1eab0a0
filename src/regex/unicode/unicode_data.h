// The engine's Unicode 16.0 tables. The arrays are defined in the generated
// sources unicode_property_data.cpp, unicode_fold_data.cpp and
// unicode_name_data.cpp (scripts/gen_unicode_tables.py writes them from the
// Unicode Character Database); the counts below are the ones the generator
// checks, and a bound that disagrees with a generated array fails the build.
#pragma once

#include <cstddef>
#include <cstdint>

#include "regex/syntax/code_point_range.h"

namespace sorvik {

extern const char kUnicodeVersion[];  // "16.0.0"

// Property rows: 37 general categories (one-letter groups first), 170
// scripts by long name in byte order, 63 binary properties. Each row's
// ranges are kUnicodeRangePool[first .. first + count), canonical.
struct UnicodePropertyRow {
  const char* name;
  std::uint32_t first;
  std::uint32_t count;
};
inline constexpr std::size_t kUnicodePropertyRowCount = 270;
extern const UnicodePropertyRow kUnicodePropertyRows[kUnicodePropertyRowCount];
extern const CodePointRange kUnicodeRangePool[];
extern const std::size_t kUnicodeRangePoolSize;

// Alternative names, searched after the rows; a target names a row.
struct UnicodePropertyAlias {
  const char* alias;
  const char* target;
};
inline constexpr std::size_t kBinaryPropertyAliasCount = 56;
inline constexpr std::size_t kGeneralCategoryAliasCount = 42;
extern const UnicodePropertyAlias kBinaryPropertyAliases[kBinaryPropertyAliasCount];
extern const UnicodePropertyAlias kGeneralCategoryAliases[kGeneralCategoryAliasCount];

// \d (Nd), \s (White_Space), \w (Alphabetic, M, Nd, Pc, Join_Control) and
// every scalar value, canonical.
inline constexpr std::size_t kUnicodeDigitRangeCount = 71;
inline constexpr std::size_t kUnicodeSpaceRangeCount = 10;
inline constexpr std::size_t kUnicodeWordRangeCount = 796;
inline constexpr std::size_t kUnicodeAnyRangeCount = 2;
extern const CodePointRange kUnicodeDigitRanges[kUnicodeDigitRangeCount];
extern const CodePointRange kUnicodeSpaceRanges[kUnicodeSpaceRangeCount];
extern const CodePointRange kUnicodeWordRanges[kUnicodeWordRangeCount];
extern const CodePointRange kUnicodeAnyRanges[kUnicodeAnyRangeCount];

// Simple case folding (C and S mappings, closed under equivalence): for each
// code point with partners, sorted by code point, the other members of its
// class at kSimpleFoldMembers[start .. start + length).
struct SimpleFoldEntry {
  std::uint32_t code_point;
  std::uint32_t start;
  std::uint16_t length;
};
inline constexpr std::size_t kSimpleFoldEntryCount = 2938;
inline constexpr std::size_t kSimpleFoldMemberCount = 3034;
extern const SimpleFoldEntry kSimpleFoldEntries[kSimpleFoldEntryCount];
extern const std::uint32_t kSimpleFoldMembers[kSimpleFoldMemberCount];

// Stored character names in ascending byte order, front-coded in blocks of
// 32: a block opens with (32 + length, bytes); each further name is
// (32 + bytes shared with the previous name, 32 + bytes that follow, those
// bytes). kCharacterNameBlocks holds each block's offset in the stream;
// name k of block b has the code point kCharacterNameCodePoints[32 b + k].
inline constexpr std::size_t kCharacterNameCount = 40490;
inline constexpr std::size_t kCharacterNameBlockCount = 1266;
inline constexpr std::size_t kCharacterNamesPerBlock = 32;
inline constexpr std::size_t kLongestCharacterName = 88;
inline constexpr std::uint8_t kCharacterNameLengthBias = 32;
extern const char kCharacterNameStream[];
extern const std::size_t kCharacterNameStreamSize;
extern const std::uint32_t kCharacterNameBlocks[kCharacterNameBlockCount];
extern const std::uint32_t kCharacterNameCodePoints[kCharacterNameCount];

// Names made of a prefix and the code point in hex, tried in this order.
struct ComputedNameRange {
  const char* prefix;
  std::uint32_t first;
  std::uint32_t last;
};
inline constexpr std::size_t kComputedNameRangeCount = 12;
extern const ComputedNameRange kComputedNameRanges[kComputedNameRangeCount];

// Jamo short names of the Hangul syllable names; leading index 11 and
// trailing index 0 are the empty name.
inline constexpr std::size_t kHangulLeadingCount = 19;
inline constexpr std::size_t kHangulVowelCount = 21;
inline constexpr std::size_t kHangulTrailingCount = 28;
extern const char* const kHangulLeadingNames[kHangulLeadingCount];
extern const char* const kHangulVowelNames[kHangulVowelCount];
extern const char* const kHangulTrailingNames[kHangulTrailingCount];

}  // namespace sorvik
