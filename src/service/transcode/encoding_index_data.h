// The Encoding Standard's index tables the decoders look code points up in.
// The arrays are defined in the generated encoding_index_data.cpp
// (scripts/gen_encoding_tables.py); the sizes below are the ones the
// generator checks, and a bound that disagrees with a generated array fails
// the build. An entry of 0 marks an unmapped pointer, as does a pointer past
// the end of its index.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sorvik {

// The code points of the bytes 0x80 to 0xFF, one table per single-byte
// encoding in the order of their encoding ids.
inline constexpr std::size_t kSingleByteIndexCount = 27;
extern const std::uint16_t kSingleByteIndexes[kSingleByteIndexCount][128];

inline constexpr std::size_t kIndexJis0208Size = 11104;
inline constexpr std::size_t kIndexJis0212Size = 7211;
inline constexpr std::size_t kIndexEucKrSize = 23750;
inline constexpr std::size_t kIndexBig5Size = 19782;
inline constexpr std::size_t kIndexGb18030Size = 23940;
extern const std::uint16_t kIndexJis0208[kIndexJis0208Size];
extern const std::uint16_t kIndexJis0212[kIndexJis0212Size];
extern const std::uint16_t kIndexEucKr[kIndexEucKrSize];
extern const std::uint32_t kIndexBig5[kIndexBig5Size];  // code points above U+FFFF occur
extern const std::uint16_t kIndexGb18030[kIndexGb18030Size];

// The four-byte gb18030 sequences: the pointer where a run of consecutive
// code points starts, sorted by pointer.
struct Gb18030Range {
  std::uint32_t pointer;
  std::uint32_t code_point;
};
inline constexpr std::size_t kIndexGb18030RangeCount = 207;
extern const Gb18030Range kIndexGb18030Ranges[kIndexGb18030RangeCount];

}  // namespace sorvik
