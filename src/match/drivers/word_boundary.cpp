/*
 * Decodes UTF-8 scalars on either side of a position and classifies them as word characters,
 * either by single ASCII byte or by a binary search of the Unicode word range table. wordContextAt
 * records both neighbours and whether each one decoded. lookPasses checks that context against a
 * four-bit look code, and isWordBoundedSpan requires a non-word or absent neighbour at both ends
 * of a span.
 */
#include "match/drivers/word_boundary.h"

#include <algorithm>

#include "regex/unicode/unicode_data.h"

namespace sorvik {
namespace {

bool isContinuation(std::uint8_t c) { return (c & 0xC0) == 0x80; }

// The encoded length a lead byte announces; 0 for no lead byte.
std::uint8_t leadLength(std::uint8_t c) {
  // For example, 0xC3 (110xxxxx) announces two bytes and 0xF0 announces four; continuation bytes
  // and 0xF8 upward give 0.
  if ((c & 0xE0) == 0xC0) return 2;
  if ((c & 0xF0) == 0xE0) return 3;
  if ((c & 0xF8) == 0xF0) return 4;
  return 0;
}

}  // namespace

bool isUnicodeWordCharacter(std::uint32_t code_point) {
  const CodePointRange* end = kUnicodeWordRanges + kUnicodeWordRangeCount;
  // upper_bound finds the first range whose lo exceeds the code point, so only the range just
  // before it can hold the code point; this needs the table sorted by lo.
  const CodePointRange* after =
      std::upper_bound(kUnicodeWordRanges, end, code_point,
                       [](std::uint32_t c, const CodePointRange& range) { return c < range.lo; });
  return after != kUnicodeWordRanges && code_point <= (after - 1)->hi;
}

std::optional<DecodedScalar> decodeScalarAt(std::span<const std::uint8_t> window, std::size_t position) {
  static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (position >= window.size()) return std::nullopt;
  const std::uint8_t lead = window[position];
  if (lead < 0x80) return DecodedScalar{lead, 1};
  const std::uint8_t length = leadLength(lead);
  if (length == 0 || window.size() - position < length) return std::nullopt;
  // Keeps the lead's payload bits: 0x7F >> 2 = 0x1F keeps five bits of a two-byte lead, and 0x7F
  // >> 4 = 0x07 keeps three of a four-byte lead.
  std::uint32_t c = lead & (0x7F >> length);
  for (std::uint8_t i = 1; i < length; ++i) {
    const std::uint8_t byte = window[position + i];
    if (!isContinuation(byte)) return std::nullopt;
    c = (c << 6) | (byte & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below the 0x80 a two-byte form needs), values past
  // 0x10FFFF, and surrogates.
  if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return DecodedScalar{c, length};
}

std::optional<DecodedScalar> decodeScalarBefore(std::span<const std::uint8_t> window, std::size_t position) {
  if (position == 0 || position > window.size()) return std::nullopt;
  // The lead byte is at most four bytes back.
  std::size_t start = position - 1;
  while (start > 0 && position - start < 4 && isContinuation(window[start])) --start;
  // The walk back stops after three continuation bytes, and the decode must end exactly at
  // position. For E2 82 AC just before it, start reaches E2 and three bytes decode; a stray
  // continuation or a cut sequence gives nothing.
  std::optional<DecodedScalar> scalar = decodeScalarAt(window, start);
  if (!scalar || start + scalar->length != position) return std::nullopt;
  return scalar;
}

BoundaryContext wordContextAt(bool unicode, std::span<const std::uint8_t> window, std::size_t position) {
  BoundaryContext context;
  if (position > 0) {
    const std::uint8_t c = window[position - 1];
    // Without unicode, or for an ASCII byte, only that single byte is classified, by
    // isAsciiWordByte.
    if (!unicode || c < 0x80) {
      context.before_is_word = isAsciiWordByte(c);
    } else if (std::optional<DecodedScalar> scalar = decodeScalarBefore(window, position)) {
      context.before_is_word = isUnicodeWordCharacter(scalar->code_point);
    } else {
      // An undecodable neighbour leaves before_is_word as it was and clears before_valid, so that
      // lookPasses can decide whether that side matters.
      context.before_valid = 0;
    }
  }
  if (position < window.size()) {
    const std::uint8_t c = window[position];
    if (!unicode || c < 0x80) {
      context.at_is_word = isAsciiWordByte(c);
    } else if (std::optional<DecodedScalar> scalar = decodeScalarAt(window, position)) {
      context.at_is_word = isUnicodeWordCharacter(scalar->code_point);
    } else {
      context.at_valid = 0;
    }
  }
  return context;
}

bool lookPasses(std::uint8_t code, const BoundaryContext& context) {
  const unsigned mask = code & 0x0F;
  // The low four bits form a truth table indexed by row = 2·(before is word) + (at is word). Mask
  // 0b0110 passes only where exactly one side is a word character, and 0b1001 only where both
  // sides agree.
  const unsigned row = (context.before_is_word ? 2u : 0u) + (context.at_is_word ? 1u : 0u);
  if (((mask >> row) & 1) == 0) return false;
  // With bit 0 clear, the row that passed cannot be row 0, so validity is not looked at.
  if ((mask & 1) == 0) return true;
  // The row of two non-word neighbours was taken; an invalid neighbour is
  // no word character only where the table does not ask about that side.
  if (!context.before_valid && (mask & 3) != (mask >> 2)) return false;
  // An invalid at-side fails unless the answer ignores the at bit, meaning bits 0 and 1 agree and
  // bits 2 and 3 agree. For example, mask 0b0011 ignores it.
  if (!context.at_valid && ((mask & 1) != ((mask >> 1) & 1) || ((mask >> 2) & 1) != ((mask >> 3) & 1)))
    return false;
  return true;
}

bool isWordBoundedSpan(bool unicode, std::span<const std::uint8_t> buffer, std::size_t start, std::size_t end) {
  // In unicode mode a neighbour byte of 0x80 or above must decode and be a non-word character; an
  // undecodable one fails the test on either side.
  if (start > 0) {
    const std::uint8_t c = buffer[start - 1];
    if (unicode && c >= 0x80) {
      std::optional<DecodedScalar> scalar = decodeScalarBefore(buffer, start);
      if (!scalar || isUnicodeWordCharacter(scalar->code_point)) return false;
    } else if (isAsciiWordByte(c)) {
      return false;
    }
  }
  // A span ending at or past the buffer end has no right neighbour and counts as bounded there.
  if (end >= buffer.size()) return true;
  const std::uint8_t d = buffer[end];
  if (!unicode || d < 0x80) return !isAsciiWordByte(d);
  std::optional<DecodedScalar> scalar = decodeScalarAt(buffer, end);
  return scalar && !isUnicodeWordCharacter(scalar->code_point);
}

}  // namespace sorvik
