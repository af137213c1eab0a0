/*
 * Tests two literal analyses over parsed and hand-built regex nodes. completeLiteralSet gives
 * either every string a pattern can match or none. prefilterAlternatives reads literals from a
 * lowered tree. Helpers turn each result, or the name of an error, into one comma-joined line of
 * byte text, so cases compare as plain strings. The tests probe the caps on literal count, walk
 * stack depth, literal bytes and union width, and check that patterns at each cap still give their
 * literals.
 */
#include "regex/analysis/literal_extraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "regex/node_test_support.h"

namespace sorvik {
namespace {

// Literals are joined with commas and each byte is rendered by byteText, so an empty list and a
// list holding one empty literal both give the empty string.
std::string listText(const LiteralStrings& literals) {
  std::string text;
  for (const std::string& literal : literals) {
    if (!text.empty()) text += ',';
    for (unsigned char c : literal) text += byteText(c);
  }
  return text;
}

std::string completeText(const RegexNode& root) {
  Result<std::optional<LiteralStrings>> set = completeLiteralSet(root);
  // An error becomes its name, and a result with no set becomes "none", which keeps "no complete
  // set" apart from an empty list.
  if (!set) return std::string(errorName(set.error()));
  return *set ? listText(**set) : "none";
}

std::string alternativesText(const RegexNode& root) {
  // prefilterAlternatives works on a lowered tree, so lowering runs first, and an error from
  // either step is reported by name.
  Result<LoweredTree> tree = lowerNodeTree(root);
  if (!tree) return std::string(errorName(tree.error()));
  Result<LiteralStrings> alternatives = prefilterAlternatives(*tree);
  if (!alternatives) return std::string(errorName(alternatives.error()));
  return listText(*alternatives);
}

// x0|x1|...: n distinct literals.
std::string alternationOf(unsigned n) {
  std::string text;
  // For n = 3 this builds "x0|x1|x2"; the index suffix makes every alternative distinct.
  for (unsigned i = 0; i < n; ++i) text += (i ? "|x" : "x") + std::to_string(i);
  return text;
}

TEST(CompleteLiteralSet, OnlyPlainAlternationsOfLiterals) {
  struct Case {
    const char* pattern;
    const char* flags;
    const char* set;
  };
  // Only alternations of plain literals qualify: a{3} spells out as aaa, and under i a digits-only
  // literal still counts, while other quantifiers, classes, anchors, an empty pattern or branch, a
  // letter under i, and the \n and \x00 cases give none.
  const Case cases[] = {
      {"foo|bar|baz", "", "foo,bar,baz"},
      {"x", "", "x"},
      {"(foo|(?:bar))|baz", "", "foo,bar,baz"},
      {"a{3}|b", "", "aaa,b"},
      {"\\x{e9}|e", "u", "\\xc3\\xa9,e"},
      {"x+", "", "none"},
      {"a\\nb|c", "", "none"},
      {"a\\x00|c", "", "none"},
      {"a|[bc]", "", "none"},
      {"ab?", "", "none"},
      {"^ab", "", "none"},
      {"", "", "none"},
      {"a|", "", "none"},
      {"Hello", "i", "none"},
      {"123", "i", "123"},
  };
  ParsedPatterns patterns;
  for (const Case& c : cases) EXPECT_EQ(completeText(patterns.parse(c.pattern, c.flags)), c.set) << c.pattern;
}

TEST(CompleteLiteralSet, HoldsAtMostFiveThousandLiterals) {
  ParsedPatterns patterns;
  // At exactly kMaxCompleteLiterals alternatives the set comes back whole and in pattern order,
  // ending with x4999; one alternative more gives none.
  const std::string at_cap = alternationOf(kMaxCompleteLiterals);
  Result<std::optional<LiteralStrings>> set = completeLiteralSet(patterns.parse(at_cap));
  ASSERT_TRUE(set && *set);
  EXPECT_EQ((*set)->size(), kMaxCompleteLiterals);
  EXPECT_EQ((*set)->back(), "x4999");
  EXPECT_EQ(completeText(patterns.parse(alternationOf(kMaxCompleteLiterals + 1))), "none");
}

TEST(CompleteLiteralSet, GivesUpWhenTheWalkStackFills) {
  // A parsed alternation leans left, so its pending right sides pile up;
  // a hand-built chain can hold more of them than the literal cap lets
  // through, with every leaf the same literal.
  NodeGraph graph;
  RegexNode* leaf = graph.bytes("a");
  RegexNode* chain = leaf;
  // Each step makes the chain the left child of a new Alternation with leaf on the right, giving
  // kMaxLiteralWalkStack + 1 leaves that all spell "a".
  for (std::size_t i = 0; i < kMaxLiteralWalkStack; ++i) chain = graph.pair(RegexNodeKind::Alternation, chain, leaf);
  EXPECT_EQ(completeText(*chain), "none");
}

TEST(CompleteLiteralSet, RefusesLiteralsPastTheByteCaps) {
  // Spelled out from short texts: the shared atoms are not stored.
  ParsedPatterns patterns;
  // This spells 2 × 128 × 128 × 256 = 8,388,608 bytes, which the byte cap refuses.
  EXPECT_EQ(completeText(patterns.parse("(?:(?:(?:ab){128}){128}){256}")), "none");
  // Alternatives of 1,024,000 bytes: two fit in all, three do not.
  const std::string two = "(?:(?:ab){512}){1000}|b(?:(?:ab){512}){1000}";
  Result<std::optional<LiteralStrings>> set = completeLiteralSet(patterns.parse(two));
  ASSERT_TRUE(set && *set);
  ASSERT_EQ((*set)->size(), 2u);
  EXPECT_EQ((*set)->at(1).size(), 1024001u);
  EXPECT_EQ(completeText(patterns.parse(two + "|c(?:(?:ab){512}){1000}")), "none");
}

TEST(PrefilterAlternatives, FollowTheNodeKinds) {
  struct Case {
    const char* pattern;
    const char* alternatives;
  };
  // A plus keeps its operand's literal, and a required literal after an unbounded repeat wins.
  // With two literal sets, (abc|de)(fgh|ij) keeps the left and (ab|cd)(efg|hij) the right, whose
  // literals are all three bytes. Anything nullable, and a class, gives an empty line.
  const Case cases[] = {
      {"x+", "x"},
      {"ab|cd", "ab,cd"},
      {"(?:ab|cd)+ef", "ef"},
      {"(?:ab|cd)x", "ab,cd"},
      {"x(?:abc|de)", "abc,de"},
      {"(?:abc|de)(?:fgh|ij)", "abc,de"},
      {"(?:ab|cd)(?:efg|hij)", "efg,hij"},
      {"foo\\d+", "foo"},
      {"ab|c*", ""},
      {"(?:ab)*", ""},
      {"a?", ""},
      {"[ab]", ""},
      {"", ""},
  };
  ParsedPatterns patterns;
  for (const Case& c : cases) EXPECT_EQ(alternativesText(patterns.parse(c.pattern)), c.alternatives) << c.pattern;
}

TEST(PrefilterAlternatives, UnionsPastSixtyFourEmptyTheSetAbove) {
  ParsedPatterns patterns;
  // At 64 alternatives every literal is kept; at 65 the union yields an empty list, yet a literal
  // after it, xy, still serves as the prefilter.
  Result<LoweredTree> tree = lowerNodeTree(patterns.parse(alternationOf(64)));
  ASSERT_TRUE(tree);
  Result<LiteralStrings> at_cap = prefilterAlternatives(*tree);
  ASSERT_TRUE(at_cap);
  EXPECT_EQ(at_cap->size(), 64u);
  EXPECT_EQ(alternativesText(patterns.parse(alternationOf(65))), "");
  EXPECT_EQ(alternativesText(patterns.parse("(?:" + alternationOf(65) + ")xy")), "xy");
  // The walk still finds the whole set complete.
  std::string all = alternationOf(65);
  // Turning the bars into commas gives listText's form of the same 65 literals.
  std::replace(all.begin(), all.end(), '|', ',');
  EXPECT_EQ(completeText(patterns.parse(alternationOf(65))), all);
}

}  // namespace
}  // namespace sorvik
