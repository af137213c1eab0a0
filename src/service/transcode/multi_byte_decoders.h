// The decoders of the East Asian multi-byte encodings, over a whole input,
// each in the replacement mode: what does not decode becomes U+FFFD and
// decoding goes on. When the byte after a lead does not complete a
// character, that byte is read again if it is ASCII; input that ends inside
// a character gives one U+FFFD. Each answers a new array.
#pragma once

#include <string>
#include <string_view>

namespace sorvik {

// 0x80 is U+20AC; two-byte characters through index-gb18030, four-byte
// ones through the ranges index.
std::string decodeGb18030(std::string_view bytes);
// Leads 0x81 to 0xFE, trails 0x40 to 0x7E and 0xA1 to 0xFE; four pointers
// decode to a letter and a combining mark.
std::string decodeBig5(std::string_view bytes);
// Half-width katakana after 0x8E, JIS X 0212 after 0x8F, JIS X 0208 pairs.
std::string decodeEucJp(std::string_view bytes);
// Bytes up to 0x80 as themselves, half-width katakana, JIS X 0208 pairs and
// the user-defined area.
std::string decodeShiftJis(std::string_view bytes);
std::string decodeEucKr(std::string_view bytes);

}  // namespace sorvik
