// Encoding ids: the encoding a searched file is transcoded from, chosen by
// number. Settings hold one in the low 6 bits of a byte; only ids below
// kEncodingIdCount may be stored there.
#pragma once

#include <cstdint>

namespace sorvik::encoding_id {

inline constexpr std::uint8_t kAutomatic = 0;  // a byte-order mark decides
inline constexpr std::uint8_t kNone = 1;       // bytes kept as they are
inline constexpr std::uint8_t kUtf8 = 2;
inline constexpr std::uint8_t kUtf16 = 3;  // little-endian unless a mark says otherwise
inline constexpr std::uint8_t kUtf16Le = 4;
inline constexpr std::uint8_t kUtf16Be = 5;
// Ids 6 to 32: one single-byte table each, IBM866 first, x-mac-cyrillic last
// (the order of kSingleByteIndexes).
inline constexpr std::uint8_t kFirstSingleByte = 6;
inline constexpr std::uint8_t kLastSingleByte = 32;
inline constexpr std::uint8_t kGb18030 = 33;
inline constexpr std::uint8_t kBig5 = 34;
inline constexpr std::uint8_t kEucJp = 35;
inline constexpr std::uint8_t kIso2022Jp = 36;
inline constexpr std::uint8_t kShiftJis = 37;
inline constexpr std::uint8_t kEucKr = 38;
inline constexpr std::uint8_t kReplacement = 39;  // any non-empty input is one U+FFFD

inline constexpr std::uint8_t kEncodingIdCount = 40;

}  // namespace sorvik::encoding_id
