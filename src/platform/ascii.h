// ASCII helpers for names, keys, switches and typed text: bytes of 0x80 and
// above are never folded and never white space.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace sorvik {

inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// ASCII 'A'-'Z' lower-cased; other bytes kept.
inline std::string foldAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

// Equal once ASCII letters are lower-cased on both sides.
inline bool equalsFoldedAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

// Space, tab, line feed, vertical tab, form feed, carriage return.
inline bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// True for the empty text too.
inline bool holdsOnlyAsciiSpace(std::string_view text) { return std::all_of(text.begin(), text.end(), isAsciiSpace); }

}  // namespace sorvik
