// ISO-2022-JP: a 7-bit stateful encoding. Escape sequences switch between
// ASCII (ESC ( B), JIS X 0201 Roman (ESC ( J), half-width katakana
// (ESC ( I) and JIS X 0208 pairs (ESC $ @ or ESC $ B); shift bytes, bytes
// of 0x80 and above, unknown escapes and an escape straight after another
// are errors, each one U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace sorvik {

// Always a new array; input that ends inside a character gives one U+FFFD.
std::string decodeIso2022Jp(std::string_view bytes);

}  // namespace sorvik
