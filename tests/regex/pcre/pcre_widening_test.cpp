/*
 * Checks widenPcreText, which rewrites a PCRE2 pattern into a text that matches every line the
 * pattern matches, and returns Error::Bail for what it cannot rewrite that way. The tables show
 * assertions and lookarounds dropped, atomic groups and possessive quantifiers loosened, and named
 * groups numbered. Each backreference is replaced by a non-capturing copy of its group's widened
 * body, and the output is capped at kMaxWidenedBytes. The helpers it relies on are checked on
 * their own: scanPcreGroups for group spans and names, plus skipQuantifier and parseHexEscape.
 */
#include "regex/pcre/pcre_widening.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvik {
namespace {

// The widened text, or "<Bail>".
std::string widened(std::string_view pattern) {
  // Errors come back as errorName in angle brackets, so expectations compare a single string
  // whether widening worked or not.
  auto result = widenPcreText(pattern);
  if (!result) return "<" + std::string(errorName(result.error())) + ">";
  return *result;
}

struct WideningCase {
  const char* pattern;
  const char* expected;
};

TEST(PcreWidening, RewritesToASuperset) {
  // Relative references count back from the reference. In "(a)(b)\g{-2}" the target is group 1,
  // giving "(?:a)", while in "(a)\g{-2}" no such group exists and widening bails. Copies expand
  // their own references, so "(a)(b\1)\2" copies group 2 as "b(?:a)". A quantifier on a dropped
  // lookaround is dropped with it, turning "a(?!b)*c" into "ac", and a brace that opens no
  // quantifier becomes an escaped literal.
  const WideningCase cases[] = {
      {"^foo$", "foo"},
      {"\\bfoo\\b", "foo"},
      {"\\Afoo\\z", "foo"},
      {"a(?=b)c", "ac"},
      {"a(?!b)*c", "ac"},
      {"(?<=x)y+", "y+"},
      {"(?<!x)y", "y"},
      {"(?>ab)+", "(?:ab)+"},
      {"(?:ab)|c", "(?:ab)|c"},
      {"a++b", "a+b"},
      {"a*+b?+", "a*b?"},
      {"a*?b", "a*?b"},
      {"x{2,3}+", "x{2,3}"},
      {"x{2}?y{3,}", "x{2}?y{3,}"},
      {"a{x", "a\\{x"},
      {"a}+", "a\\}+"},
      {"(?<w>ab)\\k<w>", "(ab)(?:ab)"},
      {"(?P<w>ab)(?P=w)", "(ab)(?:ab)"},
      {"(?'w'ab)\\k'w'\\k{w}\\g{w}", "(ab)(?:ab)(?:ab)(?:ab)"},
      {"(a)\\1", "(a)(?:a)"},
      {"(a)\\g1\\g{1}", "(a)(?:a)(?:a)"},
      {"(a)(b)\\g{-1}", "(a)(b)(?:b)"},
      {"(a)(b)\\g{-2}", "(a)(b)(?:a)"},
      {"(a(?=x)b)\\1", "(ab)(?:ab)"},
      {"(a)(b\\1)\\2", "(a)(b(?:a))(?:b(?:a))"},
      {"()x", "()x"},
      {"a(?#note (with words)b", "ab"},
      {"a(?#x)+", "a+"},
      {"[\\d\\-x]", "[\\d\\-x]"},
      {"[]a]", "[]a]"},
      {"[[:alpha:]]+", "[[:alpha:]]+"},
      {"[\\x41-\\x{5A}\\p{Lu}\\pL]", "[\\x41-\\x{5A}\\p{Lu}\\pL]"},
      {"\\x41\\x{263A}\\p{Greek}\\PL", "\\x41\\x{263A}\\p{Greek}\\PL"},
      {"\\d\\D\\s\\S\\w\\W\\a\\f\\n\\r\\t", "\\d\\D\\s\\S\\w\\W\\a\\f\\n\\r\\t"},
      {"\\<word\\>", "<word>"},
      {"a\\.b\\ c", "a\\.b\\ c"},
      {"", ""},
      // Bail: what cannot be widened safely.
      {"(a\\1)", "<Bail>"},
      {"(a)\\2", "<Bail>"},
      {"\\0", "<Bail>"},
      {"(?i)abc", "<Bail>"},
      {"(?i:abc)", "<Bail>"},
      {"\\h", "<Bail>"},
      {"[\\h]", "<Bail>"},
      {"[\\1]", "<Bail>"},
      {"\\Qa(b\\E", "<Bail>"},
      {"a\\Kb", "<Bail>"},
      {"(a)\\g{-2}", "<Bail>"},
      {"(a)\\g{-0}", "<Bail>"},
      {"(a)\\g{}", "<Bail>"},
      {"(a)\\g<1>", "<Bail>"},
      {"(?<n>a)\\k<m>", "<Bail>"},
      {"(?<n>a)\\k<n", "<Bail>"},
      {"(a)(?1)", "<Bail>"},
      {"(?(1)a|b)", "<Bail>"},
      {"(*UCP)\\w", "<Bail>"},
      {"a(*ACCEPT)b", "<Bail>"},
      {"a{,3}", "<Bail>"},
      {"\\x4", "<Bail>"},
      {"\\p{}", "<Bail>"},
      {"a\\", "<Bail>"},
      {"(a\\2)(b\\1)", "<Bail>"},
      {"(a", "<Bail>"},
      {"a)", "<Bail>"},
      {"[ab", "<Bail>"},
      {"(?#open", "<Bail>"},
  };
  for (const WideningCase& c : cases) EXPECT_EQ(widened(c.pattern), c.expected) << c.pattern;
}

TEST(PcreWidening, ExpandsBackreferencesFourDeep) {
  // Each group refers to the one before it, so a copy of group 4 expands four levels deep; one
  // more level bails.
  EXPECT_NE(widened("(a)(\\1)(\\2)(\\3)\\4"), "<Bail>");
  EXPECT_EQ(widened("(a)(\\1)(\\2)(\\3)(\\4)\\5"), "<Bail>");
}

TEST(PcreWidening, OutputStopsAt8192Bytes) {
  // An output of exactly kMaxWidenedBytes is kept; one byte more bails.
  EXPECT_EQ(widened(std::string(kMaxWidenedBytes, 'a')).size(), kMaxWidenedBytes);
  EXPECT_EQ(widened(std::string(kMaxWidenedBytes + 1, 'a')), "<Bail>");
  // A long group referenced many times.
  std::string pattern = "(" + std::string(100, 'a') + ")";
  // Each \1 becomes "(?:" plus 100 bytes plus ")", 104 bytes in all. So 81 copies come to 8424
  // bytes, and with the 102-byte group to 8526, past the 8192-byte cap.
  for (int i = 0; i < 81; ++i) pattern += "\\1";
  EXPECT_EQ(widened(pattern), "<Bail>");
}

TEST(PcreWidening, HostilePatternsEndQuickly) {
  // 64 KiB of lookarounds referenced through nested groups: the output cap
  // bounds the work.
  std::string body;
  while (body.size() < 60000) body += "(?=ab)";
  // Group 2 repeats \1 nine times and group 3 repeats \2 nine times, so each trailing \3 stands
  // for 81 copies of group 1's body; the expected result is Bail.
  std::string pattern = "(" + body + ")((?:\\1){9})((?:\\2){9})";
  while (pattern.size() < 65536) pattern += "\\3";
  EXPECT_EQ(widened(pattern), "<Bail>");
  // 65536 open parentheses, none of them closed.
  EXPECT_EQ(widened(std::string(65536, '(')), "<Bail>");
  // 65536 backslashes form 32768 escaped-backslash pairs, so no escape is left dangling, yet the
  // result is still expected to be Bail.
  EXPECT_EQ(widened(std::string(65536, '\\')), "<Bail>");
}

TEST(PcreGroupScan, SpansAndNames) {
  // Here group 1 has open 1 and body 2 to 4, with body_end at its closing parenthesis. "(?:" opens
  // no capture, so named group "n" is group 2 with body 14 to 15, and "m" is group 3: named groups
  // take numbers in order along with unnamed ones. The parentheses in "[(]", after a backslash,
  // and inside "[[:alpha:](]" are not groups, so group 4's body ends at 42.
  auto groups = scanPcreGroups("x(ab)(?:c(?<n>d))(?'m'e)[(]\\(([[:alpha:](])");
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->spans.size(), 4u);
  EXPECT_EQ(groups->spans[0].open, 1u);
  EXPECT_EQ(groups->spans[0].body_start, 2u);
  EXPECT_EQ(groups->spans[0].body_end, 4u);
  EXPECT_EQ(groups->spans[1].body_start, 14u);
  EXPECT_EQ(groups->spans[1].body_end, 15u);
  ASSERT_EQ(groups->names.size(), 2u);
  EXPECT_EQ(groups->names[0].name, "n");
  EXPECT_EQ(groups->names[0].number, 2u);
  EXPECT_EQ(groups->names[1].name, "m");
  EXPECT_EQ(groups->names[1].number, 3u);
  EXPECT_EQ(groups->spans[3].body_end, 42u);
}

TEST(PcreGroupScan, RefusesWhatItCannotNumber) {
  auto repeat = [](std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
  };
  // At most 32 capture groups and 32 levels of nesting are accepted; 33 of either is refused.
  EXPECT_TRUE(scanPcreGroups(repeat("(a)", 32)));
  EXPECT_FALSE(scanPcreGroups(repeat("(a)", 33)));
  EXPECT_TRUE(scanPcreGroups(repeat("(?:", 32) + repeat(")", 32)));
  EXPECT_FALSE(scanPcreGroups(repeat("(?:", 33) + repeat(")", 33)));
  // Unbalanced or unterminated text, option settings, branch reset "(?|", quoting and the "(?P>"
  // call form are all refused.
  for (const char* text : {"a)", "(a", "(?i)a", "(?|a)", "[a", "\\Q(\\E", "(?#x", "(?<n", "(?P>n)"})
    EXPECT_FALSE(scanPcreGroups(text)) << text;
  // A verb is no capture group.
  auto verb = scanPcreGroups("(*UCP)(a)");
  ASSERT_TRUE(verb);
  EXPECT_EQ(verb->spans.size(), 1u);
}

TEST(PcreWidening, QuantifierAndHexReaders) {
  struct Case {
    const char* text;
    std::size_t skipped;
  };
  for (const Case& c : std::vector<Case>{{"*", 1}, {"+?", 2}, {"?+x", 2}, {"{2}", 3}, {"{2,}+", 5},
                                         {"{,3}", 4}, {"{}", 0}, {"{2", 0}, {"{a}", 0}, {"x", 0}})
    EXPECT_EQ(skipQuantifier(c.text, 0), c.skipped) << c.text;
  // parseHexEscape reads what follows "\x", either two hex digits or a braced run, giving 2 for
  // "41z" and 7 for "{1F600}" from index 0. A single digit, empty or unclosed braces, or a non-hex
  // first byte give nullopt.
  EXPECT_EQ(parseHexEscape("41z", 0), std::optional<std::size_t>(2));
  EXPECT_EQ(parseHexEscape("{1F600}", 0), std::optional<std::size_t>(7));
  EXPECT_EQ(parseHexEscape("4", 0), std::nullopt);
  EXPECT_EQ(parseHexEscape("{}", 0), std::nullopt);
  EXPECT_EQ(parseHexEscape("{12", 0), std::nullopt);
  EXPECT_EQ(parseHexEscape("g1", 0), std::nullopt);
}

}  // namespace
}  // namespace sorvik
