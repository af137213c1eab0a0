// Patterns built to break the parser: shared subtrees that a naive walk
// would revisit exponentially, deep nesting, huge texts and broken bytes.
// Each must end in a tree or BadPattern, promptly and without a crash.
#include "regex/syntax/parse_regex.h"

#include <gtest/gtest.h>

#include <string>

#include "regex/regex_tree_text.h"
#include "regex/syntax/parse_state.h"

namespace sorvik {
namespace {

std::string repeated(std::string_view unit, std::size_t count) {
  std::string text;
  text.reserve(unit.size() * count);
  for (std::size_t i = 0; i < count; ++i) text += unit;
  return text;
}

// The leftmost leaf: through groups, repeats and the left side of pairs.
const RegexNode* leftmostLeaf(const RegexNode* node) {
  for (;;) {
    switch (node->kind()) {
      case RegexNodeKind::Concatenation:
      case RegexNodeKind::Alternation: node = node->pair.left; break;
      case RegexNodeKind::Star:
      case RegexNodeKind::Plus:
      case RegexNodeKind::Optional: node = node->repeat.child; break;
      case RegexNodeKind::CaptureGroup: node = node->capture.child; break;
      default: return node;
    }
  }
}

TEST(ParseRegexLimits, PassesVisitASharedAtomOnce) {
  // 10^9 paths lead to the one 'k' node; a walk per path would not end.
  RegexFlags flags;
  flags.ignore_case = 1;
  flags.unicode = 1;
  flags.strip_cr = 1;
  RegexArena arena;
  Result<RegexNode*> root = parseRegex(arena, "((k{1000}){1000}){1000}", flags);
  ASSERT_TRUE(root.ok());
  EXPECT_EQ(treeText(leftmostLeaf(*root)), "u[4b 6b 212a]");
  // The marks the walks leave in kind bytes are gone again.
  EXPECT_EQ((*root)->kind_byte, static_cast<std::uint8_t>(RegexNodeKind::Concatenation));
  EXPECT_EQ(leftmostLeaf(*root)->kind_byte, static_cast<std::uint8_t>(RegexNodeKind::CodePointClass));

  flags.unicode = 0;
  root = parseRegex(arena, "(?i:(?i:(k{1000}){1000}){1000})", flags);
  ASSERT_TRUE(root.ok());
  EXPECT_EQ(treeText(leftmostLeaf(*root)), "[Kk]");
}

TEST(ParseRegexLimits, LongChainsParseWithoutRecursion) {
  for (std::uint8_t unicode : {0, 1}) {
    RegexFlags flags;
    flags.unicode = unicode;
    flags.ignore_case = 1;
    RegexArena arena;
    EXPECT_TRUE(parseRegex(arena, repeated("a", 100000), flags).ok());
    EXPECT_TRUE(parseRegex(arena, repeated("a|", 100000), flags).ok());
    EXPECT_TRUE(parseRegex(arena, repeated("\xc3\xa9", 100000), flags).ok());
  }
}

TEST(ParseRegexLimits, NestingIsBounded) {
  RegexArena arena;
  const RegexFlags flags;
  const std::size_t bound = kMaxRegexNesting;
  EXPECT_TRUE(parseRegex(arena, repeated("(", bound) + "a" + repeated(")", bound), flags).ok());
  EXPECT_TRUE(parseRegex(arena, repeated("(?:", bound) + "a" + repeated(")", bound), flags).ok());
  EXPECT_EQ(parseRegex(arena, repeated("(", bound + 1) + "a" + repeated(")", bound + 1), flags).error(),
            Error::BadPattern);
  EXPECT_TRUE(parseRegex(arena, repeated("[", bound) + "a" + repeated("]", bound), flags).ok());
  EXPECT_EQ(parseRegex(arena, repeated("(?i:", bound + 1) + "a" + repeated(")", bound + 1), flags).error(),
            Error::BadPattern);
}

TEST(ParseRegexLimits, HugeTextsEndInATreeOrBadPattern) {
  const std::size_t four_mib = std::size_t{4} << 20;
  for (std::string_view unit : {"(", "[", "\\", "a{1000}", "[\\w]", "a", "(?#", "[a~~", "x{1000}{1000}"}) {
    for (std::uint8_t unicode : {0, 1}) {
      RegexFlags flags;
      flags.unicode = unicode;
      RegexArena arena;
      Result<RegexNode*> root = parseRegex(arena, repeated(unit, four_mib / unit.size()), flags);
      EXPECT_TRUE(root.ok() || root.error() == Error::BadPattern) << unit;
      EXPECT_LE(arena.bytesUsed(), kDefaultRegexArenaBudget);
    }
  }
}

TEST(ParseRegexLimits, ClassSetOperationsAreBoundedInWork) {
  // Each ~~ adds a range to the accumulator; without a bound the chain
  // costs time quadratic in its length.
  std::string pattern = "[";
  for (std::uint32_t c = 0x4E00; c < 0x4E00 + 200000; c += 2) {
    char bytes[8];
    // U+4E00.. are three-byte characters.
    bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    pattern.append(bytes, 3);
    pattern += "~~";
  }
  pattern += "a]";
  RegexFlags flags;
  flags.unicode = 1;
  RegexArena arena;
  EXPECT_EQ(parseRegex(arena, pattern, flags).error(), Error::BadPattern);

  // The bound is per class: many small classes each pay their own.
  EXPECT_TRUE(parseRegex(arena, repeated("[\\w~~\\d]", 2500), flags).ok());
}

TEST(ParseRegexLimits, ArenaBudgetRefusesTheTreeAsBadPattern) {
  RegexArena small(4096);
  EXPECT_EQ(parseRegex(small, "a{1000}", RegexFlags{}).error(), Error::BadPattern);
  EXPECT_TRUE(small.overBudget());
}

TEST(ParseRegexLimits, BrokenBytesAndTruncatedEscapes) {
  const std::string_view nul_inside("a\0b", 3);
  const std::string_view nul_class("[\0]", 3);
  for (std::uint8_t unicode : {0, 1}) {
    RegexFlags flags;
    flags.unicode = unicode;
    RegexArena arena;
    EXPECT_EQ(treeText(*parseRegex(arena, nul_inside, flags)), "cat(cat('a','\\x00'),'b')");
    EXPECT_EQ(treeText(*parseRegex(arena, nul_class, flags)), "'\\x00'");
    EXPECT_TRUE(parseRegex(arena, "\xff\xfe\xc3\xe2\x82", flags).ok());
    EXPECT_TRUE(parseRegex(arena, "[\xff\xc3-\xe2]", flags).ok());
    for (std::string_view cut : {"\\x", "\\x{", "\\x{4", "\\x4", "\\u12", "\\U0001", "\\N{", "\\N{LATIN",
                                  "\\b{st", "\\b{", "(?<", "(?P", "(?P<n", "(?", "(?i", "(?#", "[[:",
                                  "[[:alpha:", "[a-", "[\\", "a{1", "a{1,", "\\", "\\p", "\\p{", "\\0"}) {
      Result<RegexNode*> root = parseRegex(arena, cut, flags);
      if (cut != "\\0") {
        EXPECT_FALSE(root.ok()) << cut;
      }
    }
  }
}

}  // namespace
}  // namespace sorvik
