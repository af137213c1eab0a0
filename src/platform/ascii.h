// ASCII letter-case helpers for names, keys and switches: bytes of 0x80 and
// above are never folded.
#pragma once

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

}  // namespace sorvik
