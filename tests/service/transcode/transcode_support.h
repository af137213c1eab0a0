// Helpers of the transcoding tests: expected text spelled as code points,
// a well-formedness check, and random input that lingers on the bytes the
// decoders treat specially.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace sorvik::testing {

inline std::string utf8Of(std::initializer_list<std::uint32_t> code_points) {
  std::string out;
  for (std::uint32_t c : code_points) appendUtf8(out, c);
  return out;
}

inline bool wellFormedUtf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const auto c = decodeUtf8(bytes, at);
    if (!c) return false;
    at += c->length;
  }
  return true;
}

// Escape sequences, leads and trails of every encoding, shift bytes,
// UTF-8 and UTF-16 lead and surrogate bytes, byte-order-mark bytes.
inline constexpr std::string_view kTellingBytes =
    "\x1B$(@BIJ\x0E\x0F\x21\x30\x39\x40\x41\x5C\x5F\x7E\x7F\x80\x81\x8E\x8F\x90\x9F\xA0\xA1"
    "\xBB\xBF\xC1\xC2\xD8\xDC\xDF\xE0\xED\xEF\xF0\xF4\xF5\xFC\xFE\xFF\n ";

// `size` bytes, each one a byte of kTellingBytes or (`spread` of the time
// in 256) any byte at all.
inline std::string randomBytes(std::mt19937_64& random, std::size_t size, unsigned spread = 64) {
  std::string bytes(size, '\0');
  for (char& b : bytes) {
    const std::uint64_t r = random();
    b = (r & 0xFF) < spread ? static_cast<char>(r >> 8)
                            : kTellingBytes[(r >> 8) % kTellingBytes.size()];
  }
  return bytes;
}

}  // namespace sorvik::testing
