/*
 * Tests parseRegex by rendering each resulting tree with treeText and comparing that text, or the
 * error's name when parsing fails. For every pattern, parsed builds a fresh arena plus flags
 * spelled as letters, and expectCases runs tables of pattern, flag letters and expected text
 * through it. The tables cover refused syntax, tree shapes, group names, byte versus code-point
 * modes, bracket classes and the rewrites caused by flags such as ignore_case, strip_cr and word.
 */
#include "regex/syntax/parse_regex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "regex/regex_tree_text.h"

namespace sorvik {
namespace {

// Flags by letter: i ignore_case, m multi_line and b line_window (either
// is whole-buffer), s dot_all, u unicode, w word, r strip_cr, x extended.
RegexFlags flagsOf(std::string_view letters) {
  // Starts from default flags; each letter sets one bit and repeats do no harm. An unknown letter
  // fails the test, but the other letters still apply.
  RegexFlags flags;
  for (char c : letters) {
    switch (c) {
      case 'i': flags.ignore_case = 1; break;
      case 'm': flags.multi_line = 1; break;
      case 'b': flags.line_window = 1; break;
      case 's': flags.dot_all = 1; break;
      case 'u': flags.unicode = 1; break;
      case 'w': flags.word = 1; break;
      case 'r': flags.strip_cr = 1; break;
      case 'x': flags.extended = 1; break;
      default: ADD_FAILURE() << "unknown flag letter " << c;
    }
  }
  return flags;
}

// The tree's text, or the error's name.
std::string parsed(std::string_view pattern, std::string_view flags = "") {
  // Each pattern gets its own arena, and the text is taken before that arena leaves scope.
  RegexArena arena;
  Result<RegexNode*> root = parseRegex(arena, pattern, flagsOf(flags));
  // A failed parse yields the error's name, so refusals compare as the text "BadPattern".
  if (!root) return std::string(errorName(root.error()));
  return treeText(*root);
}

// One table row: flags holds letters for flagsOf, and expected holds tree text or an error name.
struct Case {
  std::string_view pattern;
  std::string_view flags;
  std::string_view expected;
};

void expectCases(const std::vector<Case>& cases) {
  // The failure message names the pattern and its flags, since one test holds many rows.
  for (const Case& c : cases)
    EXPECT_EQ(parsed(c.pattern, c.flags), c.expected) << "pattern " << c.pattern << " flags " << c.flags;
}

TEST(ParseRegex, RefusesWhatTheSyntaxDoesNotAdmit) {
  // Pairs of pattern and flag letters, each of which must fail as BadPattern: lookarounds, atomic
  // groups, flag groups without a colon, backreferences and recursion, counts above 1000 or
  // reversed, code points past 0x10FFFF or in the surrogates, truncated escapes, and malformed or
  // reversed class ranges. \p{L} is refused when u is not set.
  const std::vector<std::pair<std::string_view, std::string_view>> refused = {
      {"a)", ""}, {")", ""}, {"(a", ""}, {"(?:a", ""}, {"{", ""}, {"a{", ""}, {"a{,2}", ""},
      {"a{2", ""}, {"a{2,3", ""}, {"*a", ""}, {"a|*", ""}, {"(+)", ""}, {"(?:?)", ""},
      {"(?=a)", ""}, {"(?!a)", ""}, {"(?<=a)", ""}, {"(?<!a)", ""}, {"(?>a)", ""},
      {"(?i)a", ""}, {"(?-i:a)", ""}, {"(?s-i:a)", ""}, {"(?m:a)", ""}, {"(?", ""},
      {"(?#x", ""}, {"(?s--:a)", ""}, {"(?P=n)", ""}, {"(?R)", ""}, {"(?1)", ""}, {"(?Px)", ""},
      {"(?<n", ""}, {"\\1", ""}, {"\\12", ""}, {"\\8", ""}, {"\\9", ""}, {"\\400", ""},
      {"a{1001}", ""}, {"a{2,1001}", ""}, {"a{3,2}", ""}, {"a{99999999999999999999}", ""},
      {"\\x{110000}", ""}, {"\\u{D800}", ""}, {"\\x{}", ""}, {"\\x4", ""}, {"\\u004", ""},
      {"\\N{}", ""}, {"\\N", ""}, {"\\N{NO SUCH CHARACTER NAME}", ""}, {"\\x{1", ""},
      {"\\e", ""}, {"\\c", ""}, {"\\k<a>", ""}, {"\\g1", ""}, {"\\Q", ""}, {"\\", ""},
      {"\\p{L}", ""}, {"\\p{NoSuchProperty}", "u"}, {"\\b{END}", ""}, {"\\b{foo}", ""},
      {"\\b{", ""}, {"\\b{start", ""}, {"[]", ""}, {"[", ""}, {"[a", ""}, {"[z-a]", ""},
      {"[a-\\]]", ""}, {"[\\w-z]", ""}, {"[a-\\d]", ""}, {"[ab--b]", ""}, {"[[:foo:]]", ""},
      {"[[:alpha]", ""}, {"[\\x{263A}]", ""}, {"[\\<]", ""}, {"[\\>]", "u"}, {"[\\b]", ""},
      {"[\\b]", "u"}, {"[\\q]", "u"}, {"[a\\", "u"}, {"[\\d-z]", "u"}, {"[z-a]", "u"},
      {"[\\N{}]", "u"}, {"\\x{D800}", "u"}, {"(?x:a", ""}, {"a{1,2}{", ""},
  };
  // Each failure message names the pattern and flags of the row.
  for (const auto& [pattern, flags] : refused)
    EXPECT_EQ(parsed(pattern, flags), "BadPattern") << "pattern " << pattern << " flags " << flags;
}

// Without m or b, \A, \z and \Z print as ^ and $; with either flag they keep their own names.
// Octal escapes take at most three digits counting a leading 0: \0123 is \012 (0x0a) followed by
// '3', and \123 is 1*64+2*8+3 = 83, which is 'S'.
TEST(ParseRegex, Shapes) {
  // Concatenation and alternation nest to the left and empty parts print as empty. Counted repeats
  // unroll: a{2,4} is two required a's followed by a nested optional tail, so a fourth a can
  // appear only after a third. Quantifiers apply to assertions too. Comments, and spaces under x,
  // vanish without separating a quantifier from its atom.
  expectCases({
      {"", "", "empty"},
      {"()", "", "cap1(empty)"},
      {"(?:)", "", "empty"},
      {"a|", "", "alt('a',empty)"},
      {"|a", "", "alt(empty,'a')"},
      {"a||b", "", "alt(alt('a',empty),'b')"},
      {"a|b|c", "", "alt(alt('a','b'),'c')"},
      {"abc", "", "cat(cat('a','b'),'c')"},
      {"]}", "", "cat('\\x5d','}')"},
      {"a{2,4}", "", "cat(cat('a','a'),opt(cat('a',opt('a'))))"},
      {"a{3}", "", "cat(cat('a','a'),'a')"},
      {"a{0}", "", "empty"},
      {"a{0,0}", "", "empty"},
      {"a{0,}", "", "star('a')"},
      {"a{1,}", "", "cat('a',star('a'))"},
      {"a{0,2}", "", "opt(cat('a',opt('a')))"},
      {"a{2,3}?", "", "cat(cat('a','a'),opt?('a'))"},
      {"a{1}{2}", "", "cat('a','a')"},
      {"a{0001}", "", "'a'"},
      {"a**", "", "star(star('a'))"},
      {"a+?+", "", "plus(plus?('a'))"},
      {"a???", "", "opt(opt?('a'))"},
      {"^*", "", "star(^)"},
      {"\\b+", "", "plus(look6)"},
      {"$?", "", "opt($)"},
      {"\\b{2}", "", "cat(look6,look6)"},
      {"\\b{1}", "", "look6"},
      {"\\b{start}\\b{end}\\b{start-half}\\b{end-half}", "", "cat(cat(cat(look2,look4),look3),look5)"},
      {"\\<\\>\\B", "", "cat(cat(look2,look4),look9)"},
      {"a(?#c)+", "", "plus('a')"},
      {"a(?#c)b", "", "cat('a','b')"},
      {"a b # c\nd", "x", "cat(cat('a','b'),'d')"},
      {"a +", "x", "plus('a')"},
      {"a #b", "", "cat(cat(cat('a','\\x20'),'#'),'b')"},
      {"[ ]", "x", "'\\x20'"},
      {"\\ \\#", "x", "cat('\\x20','#')"},
      {"(?x: a b )c d", "", "cat(cat(cat(cat('a','b'),'c'),'\\x20'),'d')"},
      {"(?<n>a)(b)(?P<m>c)", "", "cat(cat(cap1('a'),cap2('b')),cap3('c'))"},
      {"((a)(b))", "", "cap1(cat(cap2('a'),cap3('b')))"},
      {"(?<>a)(?<a-b c>x)", "", "cat(cap1('a'),cap2('x'))"},
      {"(?i:a)(?su:a)(?x-s:a b)(?-:a)(?ii:a)", "", "cat(cat(cat(cat([Aa],'a'),cat('a','b')),'a'),[Aa])"},
      {"\\A\\z\\Z", "", "cat(cat(^,$),$)"},
      {"\\A\\z\\Z", "m", "cat(cat(\\A,\\z),\\z)"},
      {"\\A", "b", "\\A"},
      {"\\0\\07\\012\\123", "", "cat(cat(cat('\\x00','\\x07'),'\\x0a'),'S')"},
      {"\\0123", "", "cat('\\x0a','3')"},
      {"\\x41\\x{41}\\u0041\\u{41}\\U00000041\\U{41}", "", "cat(cat(cat(cat(cat('A','A'),'A'),'A'),'A'),'A')"},
      {"\\N{LATIN CAPITAL LETTER A}", "", "'A'"},
      {"\\x{000000000041}", "", "'A'"},
      {"\\-\\ \\#\\]\\{", "", "cat(cat(cat(cat('\\x2d','\\x20'),'#'),'\\x5d'),'{')"},
      {"\\a\\f\\n\\r\\t\\v", "", "cat(cat(cat(cat(cat('\\x07','\\x0c'),'\\x0a'),'\\x0d'),'\\x09'),'\\x0b')"},
      {"\\d\\w\\s", "", "cat(cat([0-9],[0-9A-Z_a-z]),[\\x09-\\x0d\\x20])"},
  });
}

// Named groups take the number of their opening parenthesis among all
// captures; names are any bytes, unchecked, and the tree is the same
// whether or not the list is asked for.
TEST(ParseRegex, GroupNameList) {
  // A pattern and the names it should list, each with its capture number.
  struct NameCase {
    std::string_view pattern;
    std::vector<std::pair<std::string, std::uint32_t>> names;
  };
  // Numbers count every capture in the order of its opening parenthesis, so in
  // ((?<inner>a)(?:b)(?<x>c)) inner is 2 and x is 3, while (?:b) takes none. Empty and repeated
  // names are kept as given.
  const std::vector<NameCase> cases = {
      {"(a)(b)", {}},
      {"(?<n>a)(b)(?P<m>c)", {{"n", 1}, {"m", 3}}},
      {"((?<inner>a)(?:b)(?<x>c))", {{"inner", 2}, {"x", 3}}},
      {"(?<>a)(?<a-b c>x)(?<a-b c>y)", {{"", 1}, {"a-b c", 2}, {"a-b c", 3}}},
      {"(?i:(?<w>k))", {{"w", 1}}},
  };
  for (const NameCase& c : cases) {
    RegexArena arena;
    GroupNames names;
    Result<RegexNode*> root = parseRegex(arena, c.pattern, RegexFlags{}, &names);
    ASSERT_TRUE(root.ok()) << c.pattern;
    std::vector<std::pair<std::string, std::uint32_t>> got;
    for (const NamedGroup& name : names) got.emplace_back(name.name, name.index);
    EXPECT_EQ(got, c.names) << c.pattern;
    // Asking for names must not change the tree: it is compared with a parse that passes no list.
    EXPECT_EQ(treeText(*root), parsed(c.pattern)) << c.pattern;
  }
  RegexArena arena;
  GroupNames names;
  // A name cut off mid-pattern still fails as BadPattern when a list is given.
  EXPECT_EQ(parseRegex(arena, "(?<n>a)(?<m", RegexFlags{}, &names).error(), Error::BadPattern);
}

// Without u, escapes above 0x7F still yield bytes: \xFF is the byte ff, while \x{FF} becomes the
// UTF-8 pair c3 bf. With u, valid UTF-8 and both escapes become code-point classes, but a lone e9,
// an overlong pair and an encoded surrogate stay plain bytes. Dot leaves out newline unless s
// comes with m or b. A [^...] class leaves it out unless m is set, yet \D, \W and \S do not leave
// it out.
TEST(ParseRegex, ModesDecideBytesOrCodePoints) {
  expectCases({
      {"\\xFF", "", "'\\xff'"},
      {"\\x{FF}", "", "cat('\\xc3','\\xbf')"},
      {"\\xFF", "u", "u[ff]"},
      {"\\x{FF}", "u", "u[ff]"},
      {"\\377", "u", "u[ff]"},
      {"\xc3\xa9+", "", "plus(cat('\\xc3','\\xa9'))"},
      {"\xc3\xa9+", "u", "plus(u[e9])"},
      {"\xe9", "", "'\\xe9'"},
      {"\xe9", "u", "'\\xe9'"},
      {"\xe9x", "u", "cat('\\xe9','x')"},
      {"\xf0\x9f\x98\x80", "", "cat(cat(cat('\\xf0','\\x9f'),'\\x98'),'\\x80')"},
      {"\xc0\xaf", "", "cat('\\xc0','\\xaf')"},
      {"\xed\xa0\x80", "u", "cat(cat('\\xed','\\xa0'),'\\x80')"},
      {".", "", "[^\\x0a]"},
      {".", "s", "[^\\x0a]"},
      {".", "m", "[^\\x0a]"},
      {".", "sm", "[^]"},
      {"(?s:.)", "b", "[^]"},
      {".", "u", "u[0-9 b-10ffff]"},
      {".", "usb", "u[0-10ffff]"},
      {"[^a]", "", "[^\\x0aa]"},
      {"[^a]", "m", "[^a]"},
      {"\\D", "", "[^0-9]"},
      {"\\W", "", "[^0-9A-Z_a-z]"},
      {"\\S", "", "[^\\x09-\\x0d\\x20]"},
      {"[^0-9]", "", "[^\\x0a0-9]"},
      {"\\d", "u", "u[30-39 660-669 6f0-6f9 7c0-7c9 966-96f 9e6-9ef a66-a6f ae6-aef b66-b6f be6-bef c66-c6f ce6-cef d66-d6f de6-def e50-e59 ed0-ed9 f20-f29 1040-1049 1090-1099 17e0-17e9 1810-1819 1946-194f 19d0-19d9 1a80-1a89 1a90-1a99 1b50-1b59 1bb0-1bb9 1c40-1c49 1c50-1c59 a620-a629 a8d0-a8d9 a900-a909 a9d0-a9d9 a9f0-a9f9 aa50-aa59 abf0-abf9 ff10-ff19 104a0-104a9 10d30-10d39 10d40-10d49 11066-1106f 110f0-110f9 11136-1113f 111d0-111d9 112f0-112f9 11450-11459 114d0-114d9 11650-11659 116c0-116c9 116d0-116e3 11730-11739 118e0-118e9 11950-11959 11bf0-11bf9 11c50-11c59 11d50-11d59 11da0-11da9 11f50-11f59 16130-16139 16a60-16a69 16ac0-16ac9 16b50-16b59 16d70-16d79 1ccf0-1ccf9 1d7ce-1d7ff 1e140-1e149 1e2f0-1e2f9 1e4f0-1e4f9 1e5f1-1e5fa 1e950-1e959 1fbf0-1fbf9]"},
  });
}

// A ] at the start or a - at either end is literal, and a single & or ~ is literal too. &&, -- and
// ~~ intersect, subtract and take the symmetric difference, left to right: [a-z&&[^aeiou]--[xyz]]
// keeps the consonants and then drops x, y and z, giving b-d f-h j-n p-t v-w. [+--b] parses as the
// range + to - followed by b.
TEST(ParseRegex, BracketClasses) {
  expectCases({
      {"[]a]", "", "[\\x5da]"},
      {"[]]", "", "'\\x5d'"},
      {"[^]a]", "", "[^\\x0a\\x5da]"},
      {"[^]]", "m", "[^\\x5d]"},
      {"[a-]", "", "[\\x2da]"},
      {"[-a]", "", "[\\x2da]"},
      {"[!-\\]]", "", "[!-\\x5d]"},
      {"[a-z&&[aeiou]]", "", "[aeiou]"},
      {"[a-z&&[aeiou]]", "u", "[aeiou]"},
      {"[a-c--b]", "", "[ac]"},
      {"[a-c--b]", "u", "[ac]"},
      {"[ab~~bc]", "", "[ac]"},
      {"[ab~~bc]", "u", "[ac]"},
      {"[&&a]", "", "[]"},
      {"[&&a]", "u", "[]"},
      {"[+--b]", "", "[+-\\x2db]"},
      {"[+--b]", "u", "[+-\\x2db]"},
      {"[a-z--b]", "", "[ac-z]"},
      {"[[ab]--b]", "", "'a'"},
      {"[a-z&&[^aeiou]--[xyz]]", "", "[b-df-hj-np-tv-w]"},
      {"[a&b~c]", "", "[&a-c~]"},
      {"[\\d-]", "", "[\\x2d0-9]"},
      {"[[:alpha:]]", "", "[A-Za-z]"},
      {"[[:^digit:]]", "", "[^\\x0a0-9]"},
      {"[[:^digit:]]", "u", "u[0-9 b-2f 3a-10ffff]"},
      {"[x[:space:]y]", "", "[\\x09-\\x0d\\x20x-y]"},
      {"[[:alpha:]&&[:upper:]]", "u", "[A-Z]"},
      {"[\\1]", "", "'\\x01'"},
      {"[\\xFF]", "", "'\\xff'"},
      {"[\\xFF]", "u", "u[ff]"},
      {"[\xc3\xa9]", "", "[\\xa9\\xc3]"},
      {"[\xc3\xa9]", "u", "u[e9]"},
      {"[\xe9]", "u", "u[e9]"},
      {"[a-z]", "u", "[a-z]"},
      {"[a-z\xc3\xa9]", "u", "u[61-7a e9]"},
      {"[\\d&&[0-9]]", "u", "[0-9]"},
      {"[\\]\\-\\[\\\\\\^\\&\\~]", "u", "[&\\x2d[-^~]"},
      {"[\\n\\t]", "u", "[\\x09-\\x0a]"},
      {"[a-[]", "", "BadPattern"},
      {"[!-[]", "", "[!-[]"},
      {"[^\\n]", "", "[^\\x0a]"},
  });
}

// Flag-driven rewrites: ignore_case turns a letter into a class of all its fold partners (k gains
// 0x212A under u) and removes those partners from negated classes, even in a (?-u:...) group. r
// empties \r and drops 0x0d from dot and \s. w wraps the whole pattern between look3 and look5.
TEST(ParseRegex, Passes) {
  expectCases({
      {"[k]", "i", "[Kk]"},
      {"k", "iu", "u[4b 6b 212a]"},
      {"s", "iu", "u[53 73 17f]"},
      {"[^k]", "i", "[^\\x0aKk]"},
      {"[^k]", "iu", "u[0-9 b-4a 4c-6a 6c-2129 212b-10ffff]"},
      {"(?i:k)k", "u", "cat(u[4b 6b 212a],'k')"},
      {"(?i:k)k", "", "cat([Kk],'k')"},
      {"(?-u:\xe9)", "iu", "u[c9 e9]"},
      {"\\r", "r", "[]"},
      {"a\\r", "r", "cat('a',[])"},
      {".", "r", "[^\\x0a\\x0d]"},
      {"\\s", "ur", "u[9-c 20 85 a0 1680 2000-200a 2028-2029 202f 205f 3000]"},
      {"foo", "w", "cat(look3,cat(cat(cat('f','o'),'o'),look5))"},
      {"a|b", "w", "cat(look3,cat(alt('a','b'),look5))"},
  });
}

}  // namespace
}  // namespace sorvik
