// Well-formed UTF-8, as names and probes are tested for it before they are
// shown or written into JSON: a name can hold any bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorvik {

struct Utf8Char {
  std::uint32_t code_point = 0;
  std::uint8_t length = 0;  // 1 to 4 bytes
};

// The character that starts at `at`, or nothing when the bytes there are not
// a well-formed sequence (a stray continuation byte, an overlong form, an
// encoded surrogate, a value past U+10FFFF, a sequence cut short).
std::optional<Utf8Char> decodeUtf8(std::string_view bytes, std::size_t at);

// Appends the one to four bytes of a code point up to U+10FFFF; the caller
// keeps surrogates out.
void appendUtf8(std::string& out, std::uint32_t code_point);

}  // namespace sorvik
