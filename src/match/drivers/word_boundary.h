// Word characters around a position: what the word looks of a program test,
// and whether a span stands alone as a word. A word character is an ASCII
// letter, digit or '_'; in Unicode mode also every Unicode \w code point,
// and then a neighbour that is not valid UTF-8 is reported as such.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace sorvik {

// The neighbours of one position; outside the window a neighbour is a
// valid non-word character.
struct BoundaryContext {
  std::uint8_t before_is_word = 0;  // the character ending at the position
  std::uint8_t at_is_word = 0;      // the character starting at it
  std::uint8_t before_valid = 1;
  std::uint8_t at_valid = 1;
};

struct DecodedScalar {
  std::uint32_t code_point = 0;
  std::uint8_t length = 0;
};

inline bool isAsciiWordByte(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isUnicodeWordCharacter(std::uint32_t code_point);

// The scalar that starts at `position`, strictly decoded (no overlong form,
// surrogate or value past U+10FFFF, all of it inside the window).
std::optional<DecodedScalar> decodeScalarAt(std::span<const std::uint8_t> window, std::size_t position);

// The scalar that ends exactly at `position` (at least 1).
std::optional<DecodedScalar> decodeScalarBefore(std::span<const std::uint8_t> window, std::size_t position);

BoundaryContext wordContextAt(bool unicode, std::span<const std::uint8_t> window, std::size_t position);

// Whether a look code (a truth table over before·2 + at) holds. A look
// that would pass for two non-word neighbours fails when it depends on a
// side whose neighbour is invalid UTF-8: \B and the half looks fail there,
// while \b, \< and \> take invalid UTF-8 as a non-word character.
bool lookPasses(std::uint8_t code, const BoundaryContext& context);

// No word character right before `start` and none at `end`; in Unicode
// mode invalid UTF-8 on either side makes the span not word-bounded.
bool isWordBoundedSpan(bool unicode, std::span<const std::uint8_t> buffer, std::size_t start, std::size_t end);

}  // namespace sorvik
