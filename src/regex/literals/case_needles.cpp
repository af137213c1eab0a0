/*
 * Builds exact needles for a case-insensitive pattern from one required literal. foldedNeedle
 * lower-cases the longest usable run of bytes, and caseVariants spells out every case of one short
 * window. Both use needleByte, which rejects non-ASCII bytes and, in Unicode mode, K S k s. Both
 * turn bad_alloc into OutOfMemory.
 */
#include "regex/literals/case_needles.h"

#include <algorithm>
#include <new>

#include "platform/ascii.h"

namespace sorvik {

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool needleByte(char c, bool unicode) {
  if (static_cast<unsigned char>(c) >= 0x80) return false;
  return !(unicode && (c == 'K' || c == 'S' || c == 'k' || c == 's'));
}

}  // namespace

Result<std::string> foldedNeedle(std::string_view literal, bool unicode) {
  std::size_t best_start = 0;
  std::size_t best_length = 0;
  // Runs are maximal, so after each run i jumps to its end. The strict greater-than keeps the
  // first of equal runs. For example, "ab\xC3cde" has the runs "ab" and "cde", and "cde" wins.
  for (std::size_t i = 0; i < literal.size();) {
    if (!needleByte(literal[i], unicode)) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < literal.size() && needleByte(literal[end], unicode)) ++end;
    if (end - i > best_length) {
      best_start = i;
      best_length = end - i;
    }
    i = end;
  }
  // A run of one byte or none gives the empty string rather than a needle.
  if (best_length < 2) return std::string();
  try {
    return foldAscii(literal.substr(best_start, best_length));
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

Result<LiteralStrings> caseVariants(std::string_view literal, bool unicode) {
  if (literal.size() <= 2) return LiteralStrings{};
  const std::size_t width = std::min(kMaxCaseVariantWindow, literal.size());
  std::size_t best = std::string_view::npos;
  unsigned best_letters = 0;
  for (std::size_t p = 0; p + width <= literal.size(); ++p) {
    unsigned letters = 0;
    bool usable = true;
    for (char c : literal.substr(p, width)) {
      usable = usable && needleByte(c, unicode);
      letters += isAsciiLetter(c);
    }
    // Preferring the fewest letters keeps the 2^letters variants few. For example, the window
    // "a1b2" has two letters and so yields four spellings.
    if (usable && (best == std::string_view::npos || letters < best_letters)) {
      best = p;
      best_letters = letters;
    }
  }
  if (best == std::string_view::npos) return LiteralStrings{};
  const std::string_view window = literal.substr(best, width);
  try {
    LiteralStrings variants;
    variants.reserve(std::size_t{1} << best_letters);
    for (unsigned v = 0; v < (1u << best_letters); ++v) {
      std::string& spelling = variants.emplace_back(window);
      unsigned letter = 0;
      for (char& c : spelling) {
        if (!isAsciiLetter(c)) continue;
        // Bit `letter` of v picks the case of the letter-th letter, so v from 0 to 2^letters - 1
        // gives each spelling once, and v = 0 is all lower case.
        const bool upper = (v >> letter++) & 1;
        c = upper ? static_cast<char>(lowerAscii(c) - 'a' + 'A') : lowerAscii(c);
      }
    }
    return variants;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace sorvik
