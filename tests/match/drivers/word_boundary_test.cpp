/*
 * Checks three parts of the word-boundary code against hand-made expectations. The first test
 * evaluates the six look codes through wordContextAt and lookPasses at the seam between two
 * strings. The second checks decodeScalarBefore, which returns the UTF-8 scalar ending exactly at
 * a position. The third checks isWordBoundedSpan on spans inside small buffers. Each test runs
 * once in Unicode mode and once without it where the two modes differ, and treats invalid UTF-8 as
 * its own case.
 */
#include "match/drivers/word_boundary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "match/nfa_test_support.h"

namespace sorvik {
namespace {

// The six codes in the order \<, start half, \>, end half, \b, \B: one
// letter each, 1 when the look holds at `position`.
std::string looksAt(bool unicode, std::string_view window, std::size_t position) {
  // The context depends only on the window and the position, so all six looks are read from one
  // context. The output string always has six letters in the order listed above, which is the
  // order of the `looks` column in the table below.
  const BoundaryContext context = wordContextAt(unicode, bytesOf(window), position);
  std::string out;
  for (std::uint8_t code : {kLookWordStart, kLookStartHalf, kLookWordEnd, kLookEndHalf, kLookWordBoundary,
                            kLookNotBoundary})
    out += lookPasses(code, context) ? '1' : '0';
  return out;
}

// Reading the columns: start half is 1 exactly when the left side is a non-word character, and end
// half is 1 exactly when the right side is one. For example, " " | "a" gives 110010: \<, start
// half and \b hold. "a" | "b" gives 000001, where only \B holds.
TEST(WordBoundary, TruthTablesOfTheSixLooks) {
  struct Case {
    const char* before;
    const char* after;
    bool unicode;
    const char* looks;
  };
  const Case cases[] = {
      // ASCII neighbours, and the window's edges as non-word characters.
      {"a", "b", false, "000001"},
      {" ", "a", false, "110010"},
      {"a", " ", false, "001110"},
      {" ", " ", false, "010101"},
      {"", "", false, "010101"},
      {"", "_", false, "110010"},
      {"9", "", false, "001110"},
      // Unicode word characters count only in Unicode mode.
      {"\xc3\xa9", "a", true, "000001"},
      {"\xc3\xa9", "a", false, "110010"},
      {"a", "\xcf\x89", true, "000001"},
      {"\xe2\x82\xac", "a", true, "110010"},
      {"\xcf\x89", "", true, "001110"},
      // Invalid UTF-8: a non-word character for \b, \< and \>, a failure
      // for the looks that ask about that side.
      {"\x80", "a", true, "100010"},
      {"\x80", " ", true, "000100"},
      {" ", "\x80", true, "010000"},
      {"\x80", "\x80", true, "000000"},
      {"a", "\xc3", true, "001010"},
      {"\xed\xa0\x80", " ", true, "000100"},
      {" ", "\xc0\xaf", true, "010000"},
      {"\xf4\x90\x80\x80", " ", true, "000100"},
      {"\x80", " ", false, "010101"},
      {" ", "\xc3", false, "010101"},
  };
  // The window is the two halves joined, and the position is the length of `before`, so the looks
  // are always judged at the seam. An empty `before` puts the position at 0, and an empty `after`
  // puts it at the window's end.
  for (const Case& c : cases) {
    const std::string window = std::string(c.before) + c.after;
    EXPECT_EQ(looksAt(c.unicode, window, std::strlen(c.before)), c.looks)
        << "\"" << c.before << "\" | \"" << c.after << "\" unicode " << c.unicode;
  }
}

// decodeScalarBefore looks only at the scalar whose last byte is at position - 1. The 4-byte emoji
// read at position 3 therefore gives none, because no complete sequence ends there. "\xc3\xa9\xa9"
// at 3 also gives none: its last byte is a continuation byte that follows an already complete
// two-byte sequence.
TEST(WordBoundary, ScalarsEndingAtAPosition) {
  struct Case {
    const char* window;
    std::size_t position;
    std::int64_t code_point;  // -1: none
  };
  const Case cases[] = {
      {"a", 1, 'a'},
      {"x\xc3\xa9", 3, 0xE9},
      {"\xe4\xb8\xad", 3, 0x4E2D},
      {"\xf0\x9f\x98\x80", 4, 0x1F600},
      {"\xf0\x9f\x98\x80", 3, -1},
      {"\x80\x80\x80\x80\x80", 5, -1},
      {"\xc3\xa9\xa9", 3, -1},
      {"\xe0\x80\xaf", 3, -1},  // overlong
      {"\xed\xb0\x80", 3, -1},  // surrogate
  };
  for (const Case& c : cases) {
    std::optional<DecodedScalar> scalar = decodeScalarBefore(bytesOf(c.window), c.position);
    // A missing scalar is mapped to -1, so one column of expected values covers both found and
    // absent results.
    EXPECT_EQ(scalar ? std::int64_t{scalar->code_point} : -1, c.code_point) << c.window << " at " << c.position;
  }
}

// The flags are unicode, then buffer, start and end. The bytes just outside [start, end) decide
// the result. "_abc" over [1,4) fails because '_' is a word byte. " abcd" over [1,4) fails because
// 'd' follows. A lone "\xc3" before the span counts as non-word only when Unicode mode is off.
TEST(WordBoundary, WordBoundedSpans) {
  struct Case {
    const char* buffer;
    std::size_t start;
    std::size_t end;
    bool unicode;
    bool bounded;
  };
  const Case cases[] = {
      {"abc", 0, 3, true, true},
      {"_abc", 1, 4, false, false},
      {" abc ", 1, 4, false, true},
      {" abcd", 1, 4, false, false},
      {"\xc3" "abc", 1, 4, false, true},
      {"\xc3" "abc", 1, 4, true, false},
      {"\xc3\xa9" "abc", 2, 5, true, false},
      {"\xc3\xa9" "abc", 2, 5, false, true},
      {"\xe2\x82\xac" "abc", 3, 6, true, true},
      {"abc\xcf\x89", 0, 3, true, false},
      {"abc\xcf\x89", 0, 3, false, true},
      {"abc\xcf", 0, 3, true, false},
      {"abc-", 0, 3, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isWordBoundedSpan(c.unicode, bytesOf(c.buffer), c.start, c.end), c.bounded)
        << c.buffer << " [" << c.start << "," << c.end << ") unicode " << c.unicode;
  }
}

}  // namespace
}  // namespace sorvik
