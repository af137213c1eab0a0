// Single-byte encodings: bytes below 0x80 are themselves, the others are
// looked up in the encoding's table of 128 code points.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sorvik {

// Always a new array; a table entry of 0 (an unmapped byte) becomes U+FFFD.
std::string decodeLegacyToUtf8(std::span<const std::uint16_t, 128> table, std::string_view bytes);

}  // namespace sorvik
