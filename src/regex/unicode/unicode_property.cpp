/*
 * Resolves Unicode property names to range spans in the static tables, and turns \p, \P and the
 * Unicode \d \s \w classes into RangeList appends. lookupUnicodeProperty trims the name and strips
 * an optional key. It then tries Any, the property rows, the binary-property aliases and the
 * general-category aliases, in that order, all compared with looselyEqual. For a positive class
 * the callers append the span directly. For a negated one they copy it into a temporary list that
 * uses the destination's allocator, and pass that list to appendNegatedClass.
 */
#include "regex/unicode/unicode_property.h"

#include "platform/ascii.h"
#include "platform/result.h"
#include "regex/unicode/unicode_data.h"

namespace sorvik {
namespace {

bool ignoredInName(char c) { return c == ' ' || c == '-' || c == '_'; }

// Equal once blanks, hyphens and underscores are dropped and ASCII letters
// are compared without case.
bool looselyEqual(std::string_view a, std::string_view b) {
  // Two cursors skip ignored bytes independently, so "Lower_Case" equals "lowercase". The names
  // are equal only when both cursors run out at the same time.
  std::size_t i = 0, j = 0;
  for (;;) {
    while (i < a.size() && ignoredInName(a[i])) ++i;
    while (j < b.size() && ignoredInName(b[j])) ++j;
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    if (lowerAscii(a[i]) != lowerAscii(b[j])) return false;
    ++i;
    ++j;
  }
}

std::string_view trimBlanks(std::string_view text) {
  // Only spaces and tabs are trimmed.
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::span<const CodePointRange> rowRanges(const UnicodePropertyRow& row) {
  return {kUnicodeRangePool + row.first, row.count};
}

const UnicodePropertyRow* findRow(std::string_view name) {
  // A linear scan over all 270 rows; the first row that matches loosely wins.
  for (const UnicodePropertyRow& row : kUnicodePropertyRows)
    if (looselyEqual(row.name, name)) return &row;
  return nullptr;
}

const UnicodePropertyRow* findByAlias(std::span<const UnicodePropertyAlias> aliases,
                                      std::string_view name) {
  for (const UnicodePropertyAlias& pair : aliases) {
    if (!looselyEqual(pair.alias, name)) continue;
    // A target without a row (Cased_Letter names LC) lets the search go on.
    if (const UnicodePropertyRow* row = findRow(pair.target)) return row;
  }
  return nullptr;
}

}  // namespace

std::optional<std::span<const CodePointRange>> lookupUnicodeProperty(std::string_view name) {
  name = trimBlanks(name);
  // The first '=' splits the key from the value. A key other than the four accepted spellings
  // refuses the whole name, but an accepted key does not restrict which table answers, so "sc=Lu"
  // still finds the category.
  if (std::size_t equals = name.find('='); equals != std::string_view::npos) {
    std::string_view key = trimBlanks(name.substr(0, equals));
    if (!looselyEqual(key, "gc") && !looselyEqual(key, "generalcategory") &&
        !looselyEqual(key, "sc") && !looselyEqual(key, "script"))
      return std::nullopt;
    name = trimBlanks(name.substr(equals + 1));
  }
  // Any is checked before the rows because it has no row of its own.
  if (looselyEqual(name, "any")) return std::span<const CodePointRange>(kUnicodeAnyRanges);
  const UnicodePropertyRow* row = findRow(name);
  if (row == nullptr) row = findByAlias(kBinaryPropertyAliases, name);
  if (row == nullptr) row = findByAlias(kGeneralCategoryAliases, name);
  if (row == nullptr) return std::nullopt;
  return rowRanges(*row);
}

Error perlClassRanges(ClassFlags flags, RangeList& destination, char letter) {
  std::span<const CodePointRange> table;
  switch (lowerAscii(letter)) {
    case 'd': table = kUnicodeDigitRanges; break;
    case 's': table = kUnicodeSpaceRanges; break;
    case 'w': table = kUnicodeWordRanges; break;
    default: return Error::BadPattern;
  }
  // A lower-case letter gives the class itself. 'D', 'S' and 'W' sort below 'a', so they take the
  // negated path.
  if (letter >= 'a') return destination.appendNonEmpty(table);
  RangeList negated(destination.allocator());
  SORVIK_TRY(negated.appendNonEmpty(table));
  return appendNegatedClass(flags, destination, negated);
}

Error parsePropertyEscape(std::string_view pattern, std::size_t& position, ClassFlags flags,
                          RangeList& destination, bool negated) {
  if (position >= pattern.size()) return Error::BadPattern;
  std::string_view name;
  if (pattern[position] == '{') {
    // The name runs to the first '}', so braces cannot nest. "{}" passes an empty name to the
    // lookup.
    std::size_t close = pattern.find('}', position + 1);
    if (close == std::string_view::npos) return Error::BadPattern;
    name = pattern.substr(position + 1, close - position - 1);
    // position moves past the name before the lookup, so it has already advanced by the time an
    // unknown name returns BadPattern.
    position = close + 1;
  } else {
    char c = pattern[position];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return Error::BadPattern;
    name = pattern.substr(position, 1);
    position += 1;
  }
  std::optional<std::span<const CodePointRange>> ranges = lookupUnicodeProperty(name);
  if (!ranges) return Error::BadPattern;
  if (!negated) return destination.appendNonEmpty(*ranges);
  RangeList source(destination.allocator());
  SORVIK_TRY(source.appendNonEmpty(*ranges));
  return appendNegatedClass(flags, destination, source);
}

}  // namespace sorvik
