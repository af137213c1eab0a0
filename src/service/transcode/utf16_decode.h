// UTF-16 text as UTF-8. Files that begin with a UTF-16 byte-order mark are
// stored and searched as UTF-8; decoding never fails, and whatever cannot be
// decoded becomes U+FFFD.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace sorvik {

// Appends the UTF-8 form of a code point; a surrogate (U+D800-U+DFFF) or a
// value past U+10FFFF appends U+FFFD instead. The string grows to n + n/2 +
// 128 bytes whenever it needs n; exhausted memory throws std::bad_alloc.
void appendUtf8CodePoint(std::string& out, std::uint32_t code_point);

// The UTF-16 units of `bytes` (mark already removed) in the given byte order,
// as UTF-8. A final odd byte is dropped; unpaired surrogates become U+FFFD.
// Exhausted memory throws std::bad_alloc.
std::string utf16ToUtf8Lossy(std::span<const std::uint8_t> bytes, bool little_endian);

}  // namespace sorvik
