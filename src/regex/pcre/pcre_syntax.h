// Stepping over the pieces of a PCRE-syntax pattern that the rewriter, the
// group scan and the required-literal scan all have to skip the same way:
// escapes, bracket classes, brace quantifiers and whole groups. Each answers
// "cannot tell" rather than guess where a wrong guess would shift what the
// callers take for literal text or group numbers (\Q...\E above all).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sorvik {

// The end of the escape whose '\' stands at `pos`: \cX takes three bytes,
// every other escape two (clamped to the text).
std::size_t pcreEscapeEnd(std::string_view text, std::size_t pos);

// The position of the ']' that closes the class opening at `pos` ('['): a
// '^' and then a ']' right after the '[' belong to the class, escapes are
// stepped over, and so are POSIX names such as [:alpha:]. None when the
// class is not closed or holds \Q (whose extent this scan does not follow).
std::optional<std::size_t> pcreClassEnd(std::string_view text, std::size_t pos);

// The position of the ')' matching the '(' at `pos`, stepping over escapes,
// classes and (?#...) comments (a comment at `pos` closes at its first
// ')'). None when there is none or \Q stands
// before it.
std::optional<std::size_t> pcreGroupClose(std::string_view text, std::size_t pos);

// A brace quantifier at `pos` ('{'): {n}, {n,}, {n,m} and {,m}. Digits that
// run to the end of the text, {} and {,} are no quantifier.
struct BraceQuantifier {
  std::size_t end = 0;          // after the '}'
  bool valid = false;
  bool has_min = false;         // digits stand before the comma (or alone)
  bool min_parses = false;      // those digits fit in 32 bits
  std::uint32_t min = 0;
};
BraceQuantifier readBraceQuantifier(std::string_view text, std::size_t pos);

inline bool isAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool isAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool isAsciiHexDigit(unsigned char c) {
  return isAsciiDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

}  // namespace sorvik
