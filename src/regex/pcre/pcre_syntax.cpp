/*
 * Shared scanners that step over escapes, bracket classes, whole groups and brace quantifiers in
 * PCRE-syntax text, each returning the position of the closer or just past the construct.
 * pcreGroupClose relies on pcreClassEnd and pcreEscapeEnd, and pcreClassEnd relies on
 * posixNameEnd, so a ')' or ']' inside an escape, class or POSIX name is never taken for a closer.
 * The class and group scans both stop with none at \Q, because the scan does not follow how far
 * the quoted run extends.
 */
#include "regex/pcre/pcre_syntax.h"

namespace sorvik {
namespace {

bool quoteAt(std::string_view text, std::size_t pos) {
  return pos + 1 < text.size() && text[pos] == '\\' && text[pos + 1] == 'Q';
}

// A POSIX name at `pos` ('[' inside a class, then ':', '.' or '='): the
// position after its closing ":]" (or ".]", "=]"), or none when a ']'
// comes first and the '[' is a plain member.
std::optional<std::size_t> posixNameEnd(std::string_view text, std::size_t pos) {
  if (pos + 1 >= text.size()) return std::nullopt;
  char terminator = text[pos + 1];
  if (terminator != ':' && terminator != '.' && terminator != '=') return std::nullopt;
  // A ']' before the matching terminator means the '[' was a plain member: for "[:a]" the scan
  // stops at that ']' and returns none.
  for (std::size_t i = pos + 2; i + 1 < text.size(); ++i) {
    if (text[i] == ']') return std::nullopt;
    if (text[i] == terminator && text[i + 1] == ']') return i + 2;
  }
  return std::nullopt;
}

}  // namespace

std::size_t pcreEscapeEnd(std::string_view text, std::size_t pos) {
  std::size_t end = pos + 2;
  // \cX consumes the byte after 'c' as well, so "\c]" inside a class does not close it.
  if (pos + 1 < text.size() && text[pos + 1] == 'c') end = pos + 3;
  // Clamped, so a trailing '\' or "\c" never yields a position past the text.
  return end < text.size() ? end : text.size();
}

std::optional<std::size_t> pcreClassEnd(std::string_view text, std::size_t pos) {
  std::size_t i = pos + 1;
  if (i < text.size() && text[i] == '^') ++i;
  // A ']' right after "[" or "[^" is a member, so "[]a]" closes at its second ']'.
  if (i < text.size() && text[i] == ']') ++i;
  while (i < text.size()) {
    char c = text[i];
    if (c == ']') return i;
    if (c == '\\') {
      if (quoteAt(text, i)) return std::nullopt;
      i = pcreEscapeEnd(text, i);
    } else if (c == '[') {
      auto end = posixNameEnd(text, i);
      i = end ? *end : i + 1;
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> pcreGroupClose(std::string_view text, std::size_t pos) {
  // A comment's body is not scanned: its first ')' closes it, whatever escapes or brackets it
  // holds.
  if (text.substr(pos, 3) == "(?#") {
    std::size_t close = text.find(')', pos + 3);
    if (close == std::string_view::npos) return std::nullopt;
    return close;
  }
  std::size_t depth = 1;
  std::size_t i = pos + 1;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\\') {
      if (quoteAt(text, i)) return std::nullopt;
      i = pcreEscapeEnd(text, i);
    } else if (c == '[') {
      auto end = pcreClassEnd(text, i);
      if (!end) return std::nullopt;
      i = *end + 1;
    } else if (c == '(') {
      if (text.substr(i, 3) == "(?#") {
        std::size_t close = text.find(')', i + 3);
        if (close == std::string_view::npos) return std::nullopt;
        i = close + 1;
      } else {
        ++depth;
        ++i;
      }
    } else if (c == ')') {
      if (--depth == 0) return i;
      ++i;
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

BraceQuantifier readBraceQuantifier(std::string_view text, std::size_t pos) {
  BraceQuantifier q;
  std::size_t i = pos + 1;
  std::uint64_t min = 0;
  std::size_t min_digits = 0;
  // Once min passes 32 bits it stops growing, so further digits cannot wrap the 64-bit value;
  // min_parses below then reports the overflow.
  for (; i < text.size() && isAsciiDigit(text[i]); ++i, ++min_digits)
    if (min <= 0xFFFFFFFFu) min = min * 10 + static_cast<unsigned>(text[i] - '0');
  std::size_t max_digits = 0;
  bool comma = i < text.size() && text[i] == ',';
  if (comma)
    for (++i; i < text.size() && isAsciiDigit(text[i]); ++i) ++max_digits;
  if (i >= text.size() || text[i] != '}') return q;
  if (min_digits == 0 && max_digits == 0) return q;  // {} and {,}
  q.valid = true;
  q.end = i + 1;
  q.has_min = min_digits > 0;
  q.min_parses = q.has_min && min <= 0xFFFFFFFFu;
  q.min = q.min_parses ? static_cast<std::uint32_t>(min) : 0;
  return q;
}

}  // namespace sorvik
