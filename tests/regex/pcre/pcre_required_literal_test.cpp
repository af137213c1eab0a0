/*
 * Checks the required-literal scan. extractPcreLiteral returns the longest byte run that every
 * match of a pattern must contain, or an empty string when it finds none. It is built from
 * parseQuantifier, which classes what follows an atom, and appendRequiredByte, which grows or ends
 * the current run. Option settings and \Q...\E quoting make the scan answer empty rather than read
 * bytes whose meaning has changed.
 */
#include "regex/pcre/pcre_required_literal.h"

#include <gtest/gtest.h>

#include <string>

namespace sorvik {
namespace {

struct LiteralCase {
  const char* pattern;
  const char* literal;  // "" for none
};

TEST(PcreRequiredLiteral, LongestTopLevelRun) {
  // Traced: in "abc+de?f" the c takes a + and is kept before the run ends, giving "abc"; d starts
  // a run that the optional e ends without itself, and "f" stands alone. In "\x41BCD\x{42}EFG" the
  // escapes end runs, and the tie between "BCD" and "EFG" keeps the first. A non-ASCII byte ends a
  // run, so "caf\xC3\xA9s" gives "caf".
  const LiteralCase cases[] = {
      {"foo|bar", ""},
      {"ab+cd", ""},
      {"abc(def)?ghij", "ghij"},
      {"abc+de?f", "abc"},
      {"hello", "hello"},
      {"x(a|b)yz|w", ""},
      {"(a|b)xyz", "xyz"},
      {"[|]abcd", "abcd"},
      {"ab{2}cdef", "cdef"},
      {"abcd{0,2}e", "abc"},
      {"abcd{,2}e", "abc"},
      {"abc{x}", "abc"},
      {"a.bcde$", "bcde"},
      {"^abc", "abc"},
      {"foo\\.bar", "foo.bar"},
      {"a\\tb\\nc", "a\tb\nc"},
      {"ab\\dcd\\wefg", "efg"},
      {"ab\\_cd", ""},
      {"\\x41BCD\\x{42}EFG", "BCD"},
      {"\\012abc", "abc"},
      {"\\0abc", "abc"},
      {"\\cXabc", "abc"},
      {"\\p{Lu}abc\\pLxyz", "abc"},
      {"\\g{-1}abc", "abc"},
      {"caf\xC3\xA9s", "caf"},
      {"[[:digit:]]abc", "abc"},
      {"[]]abc", "abc"},
      {"a(?#x)bcd", "bcd"},
      {"(?<=ab)cde(?!f)", "cde"},
      {"abc(?i:x)", "abc"},
      // Option settings and quoting change what the bytes mean.
      {"(?i)hello", ""},
      {"(?x)a b c", ""},
      {"hello(?-i)", ""},
      {"(?^)hello", ""},
      {"(a(?i)b)cdef", ""},
      {"\\Qa.b\\Ecdef", ""},
      {"[\\Q]\\E]cdef", ""},
      {"\\\\Qabc", "\\Qabc"},
  };
  for (const LiteralCase& c : cases) {
    auto literal = extractPcreLiteral(c.pattern);
    ASSERT_TRUE(literal) << c.pattern;
    EXPECT_EQ(*literal, c.literal) << c.pattern;
  }
}

TEST(PcreRequiredLiteral, QuantifierKinds) {
  struct Case {
    const char* text;
    std::size_t end;
    QuantifierKind kind;
  };
  // end is the index just past the quantifier, including any lazy or possessive mark, or 0 when
  // there is none. An overflowing count like {99999999999} is still read to its close and classed
  // Optional, while "{}" and "{4" are not quantifiers.
  const Case cases[] = {
      {"x", 0, QuantifierKind::None},     {"*", 1, QuantifierKind::Optional},
      {"??", 2, QuantifierKind::Optional}, {"+", 1, QuantifierKind::Repeated},
      {"++", 2, QuantifierKind::Repeated}, {"{3}", 3, QuantifierKind::Repeated},
      {"{1,}?", 5, QuantifierKind::Repeated}, {"{0,4}", 5, QuantifierKind::Optional},
      {"{,4}", 4, QuantifierKind::Optional}, {"{99999999999}", 13, QuantifierKind::Optional},
      {"{}", 0, QuantifierKind::None},    {"{4", 0, QuantifierKind::None},
  };
  for (const Case& c : cases) {
    Quantifier q = parseQuantifier(c.text, 0);
    EXPECT_EQ(q.end, c.end) << c.text;
    EXPECT_EQ(q.kind, c.kind) << c.text;
  }
}

TEST(PcreRequiredLiteral, AppendKeepsTheStrictlyLongestRun) {
  // The last argument is the index after the byte, and the return value is where reading resumes.
  // 'b' sees '+' at 2, so it joins the run, "ab" becomes longest, the run clears and reading
  // resumes at 3. 'y' sees '?' at 5, so the run "x" ends without it and is not longer than "ab".
  LiteralRuns runs;
  const std::string text = "ab+xy?";
  ASSERT_EQ(*appendRequiredByte(runs, 'a', text, 1), 1u);
  ASSERT_EQ(*appendRequiredByte(runs, 'b', text, 2), 3u);  // appended, then the run ends
  EXPECT_EQ(runs.longest, "ab");
  EXPECT_EQ(runs.current, "");
  ASSERT_EQ(*appendRequiredByte(runs, 'x', text, 4), 4u);
  ASSERT_EQ(*appendRequiredByte(runs, 'y', text, 5), 6u);  // optional: ends without it
  EXPECT_EQ(runs.longest, "ab");  // "x" is not longer
  // A byte above 0x7F clears the current run.
  ASSERT_TRUE(appendRequiredByte(runs, 0xC3, text, 6));
  EXPECT_EQ(runs.current, "");
}

}  // namespace
}  // namespace sorvik
