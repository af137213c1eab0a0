/*
 * Tests property lookup by name and its use in \p escapes and Perl classes. resolved maps a
 * returned span back to a row by pointer identity, so each case checks which row a name reached,
 * not merely an equal set. perlClassRanges and parsePropertyEscape append to a caller's RangeList.
 * Their tests check the position consumed, the range counts, negation, and the whole_buffer and
 * ignore_case options.
 */
#include "regex/unicode/unicode_property.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regex/unicode/unicode_data.h"

namespace sorvik {
namespace {

// The row a lookup resolved to, by name; "" for none, "Any" for the scalar values.
std::string resolved(std::string_view name) {
  auto ranges = lookupUnicodeProperty(name);
  if (!ranges) return "";
  // Any lives outside the pool and is recognized by its address. A span that matches no row's
  // slice in both start and length yields "?".
  if (ranges->data() == kUnicodeAnyRanges) return "Any";
  for (const UnicodePropertyRow& row : kUnicodePropertyRows)
    if (ranges->data() == kUnicodeRangePool + row.first && ranges->size() == row.count) return row.name;
  return "?";
}

TEST(UnicodeProperty, LookupByNameAliasAndKey) {
  // Matching ignores case, '_', '-' and spaces ("a-n-y", "old italic", "OldItalic"), and edge tabs
  // are trimmed, but a tab inside a name is kept. A gc=, general category= or script-style key is
  // accepted, and "sc=L" still reaches the category. Four-letter script codes, unknown keys, empty
  // parts and a second '=' are refused.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"L", "L"},
      {" letter ", "L"},
      {"\tLetter\t", "L"},
      {"gc=L", "L"},
      {"General Category = Letter", "L"},
      {"general_category=letter", "L"},
      {"sc=L", "L"},
      {"sc=Lu", "Lu"},
      {"Lu", "Lu"},
      {"Nd", "Nd"},
      {"Lt", "Lt"},
      {"White_Space", "White_Space"},
      {"script=Greek", "Greek"},
      {"Greek", "Greek"},
      {"greek", "Greek"},
      {"GREEK", "Greek"},
      {"Foo=Greek", ""},
      {"Grek", ""},
      {"Latn", ""},
      {"Any", "Any"},
      {"a-n-y", "Any"},
      {"gc=Any", "Any"},
      {"space", "White_Space"},
      {"WSpace", "White_Space"},
      {"digit", "Nd"},
      {"Decimal_Number", "Nd"},
      {"punct", "P"},
      {"cntrl", "Cc"},
      {"Combining_Mark", "M"},
      {"Other", "C"},
      {"Old-Italic", "Old_Italic"},
      {"old italic", "Old_Italic"},
      {"OldItalic", "Old_Italic"},
      {"Garay", "Garay"},
      {"Todhri", "Todhri"},
      {"MCM", "Modifier_Combining_Mark"},
      {"Alpha", "Alphabetic"},
      {"alphabetic", "Alphabetic"},
      {"ExtPict", "Extended_Pictographic"},
      {"Common", "Common"},
      {"Inherited", "Inherited"},
      {"Unknown", ""},
      {"Zyyy", ""},
      {"Bidi_M", ""},  // a binary property the engine does not carry
      // Cased_Letter names LC, which has no row: refused.
      {"LC", ""},
      {"Cased_Letter", ""},
      {"gc=LC", ""},
      {"Old\tItalic", ""},  // a tab inside a name is an ordinary byte
      {"", ""},
      {"=", ""},
      {"gc=", ""},
      {"=L", ""},
      {" = ", ""},
      {"gc=sc=L", ""},
      {"-_ ", ""},
      {"L\xC3\xA9", ""},
      {std::string_view("L\0", 2), ""},
  };
  for (auto [name, row] : cases) EXPECT_EQ(resolved(name), row) << '"' << name << '"';
}

TEST(UnicodeProperty, PerlClassesAppendAndNegate) {
  RangeList list;
  ASSERT_EQ(perlClassRanges({}, list, 'd'), Error::None);
  // \d appends 71 ranges, and \s then adds its 10 after them without merging, for 81 in all.
  EXPECT_EQ(list.size(), 71u);
  ASSERT_EQ(perlClassRanges({}, list, 's'), Error::None);
  EXPECT_EQ(list.size(), 81u);  // appended, not merged

  auto has = [](const RangeList& l, std::uint32_t c) {
    for (auto r : l.ranges())
      if (r.contains(c)) return true;
    return false;
  };
  RangeList not_space;
  ASSERT_EQ(perlClassRanges({}, not_space, 'S'), Error::None);
  EXPECT_FALSE(has(not_space, '\n'));
  EXPECT_FALSE(has(not_space, ' '));
  EXPECT_TRUE(has(not_space, 'x'));
  RangeList not_space_buffer;
  ASSERT_EQ(perlClassRanges({.whole_buffer = true}, not_space_buffer, 'S'), Error::None);
  EXPECT_FALSE(has(not_space_buffer, '\n'));  // '\n' is a space, so never in \S

  // Without options, '\n' stays out of negated classes even though it is not a digit. With
  // whole_buffer set, \D includes it, as the final check in this block shows.
  RangeList not_digit;
  ASSERT_EQ(perlClassRanges({}, not_digit, 'D'), Error::None);
  EXPECT_FALSE(has(not_digit, '\n'));
  EXPECT_FALSE(has(not_digit, 0x660));
  EXPECT_TRUE(has(not_digit, 'a'));
  RangeList not_digit_buffer;
  ASSERT_EQ(perlClassRanges({.whole_buffer = true}, not_digit_buffer, 'D'), Error::None);
  EXPECT_TRUE(has(not_digit_buffer, '\n'));

  RangeList other;
  // Letters outside the Perl classes return BadPattern and leave the destination list empty.
  EXPECT_EQ(perlClassRanges({}, other, 'x'), Error::BadPattern);
  EXPECT_EQ(perlClassRanges({}, other, 'b'), Error::BadPattern);
  EXPECT_TRUE(other.empty());
}

// Describes one expected outcome of parsePropertyEscape. The end position and range count are
// checked only when the expected error is None.
struct EscapeCase {
  std::string_view pattern;  // the text after \p
  Error error;
  std::size_t end;  // position after the escape
  std::size_t ranges;
};

TEST(UnicodeProperty, PropertyEscapes) {
  std::size_t letters = lookupUnicodeProperty("L")->size();
  // Without braces, exactly one letter is taken as the name, so "Lu" stops at position 1. With
  // braces, the whole name follows lookup's spacing rules and the position ends just past '}', for
  // example 10 for "{ letter }x". Any contributes its 2 ranges.
  const EscapeCase cases[] = {
      {"L", Error::None, 1, letters},
      {"Lu", Error::None, 1, letters},  // one letter only: the 'u' is a literal
      {"{L}", Error::None, 3, letters},
      {"{ letter }x", Error::None, 10, letters},
      {"{Any}", Error::None, 5, 2},
      {"", Error::BadPattern, 0, 0},
      {"{}", Error::BadPattern, 0, 0},
      {"{=}", Error::BadPattern, 0, 0},
      {"1", Error::BadPattern, 0, 0},
      {"{L", Error::BadPattern, 0, 0},
      {"{Grek}", Error::BadPattern, 0, 0},
      {"{Cased_Letter}", Error::BadPattern, 0, 0},
      {"{LC}", Error::BadPattern, 0, 0},
      {"Q", Error::BadPattern, 0, 0},
      {"\xC3\xA9", Error::BadPattern, 0, 0},
  };
  for (const EscapeCase& c : cases) {
    RangeList list;
    std::size_t position = 0;
    // The final false selects the plain \p form; the negated form is tested below with true.
    EXPECT_EQ(parsePropertyEscape(c.pattern, position, {}, list, false), c.error) << c.pattern;
    if (c.error != Error::None) continue;
    EXPECT_EQ(position, c.end) << c.pattern;
    EXPECT_EQ(list.size(), c.ranges) << c.pattern;
  }
}

TEST(UnicodeProperty, NegatedEscapes) {
  // \P{Any} leaves only the surrogates, never the newline.
  RangeList list;
  std::size_t position = 0;
  ASSERT_EQ(parsePropertyEscape("{Any}", position, {}, list, true), Error::None);
  EXPECT_EQ(std::vector<CodePointRange>(list.ranges().begin(), list.ranges().end()),
            (std::vector<CodePointRange>{{0xD800, 0xDFFF}}));

  // \P{Lu} under ignore-case folds first: no letter with a case is left.
  RangeList not_upper;
  position = 0;
  ASSERT_EQ(parsePropertyEscape("{Lu}", position, {.ignore_case = true}, not_upper, true), Error::None);
  // '\n' is checked too: without whole_buffer it stays out of the negated set.
  for (std::uint32_t c : {std::uint32_t{'a'}, std::uint32_t{'A'}, std::uint32_t{'\n'}})
    for (auto r : not_upper.ranges()) EXPECT_FALSE(r.contains(c)) << c;

  // The destination keeps what it held.
  RangeList held;
  ASSERT_EQ(held.append('\n', '\n'), Error::None);
  position = 0;
  // The negated N ranges come after the '\n' range that was already there, which stays at index 0.
  // The escape appends to the list and does not clear it.
  ASSERT_EQ(parsePropertyEscape("N", position, {}, held, true), Error::None);
  EXPECT_EQ(held.ranges()[0], (CodePointRange{'\n', '\n'}));
}

}  // namespace
}  // namespace sorvik
