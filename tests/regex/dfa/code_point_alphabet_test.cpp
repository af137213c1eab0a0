/*
 * Tests partitionCodePoints, which cuts the code points into intervals and labels each with an
 * item: the set of classes holding it. Also tests treeHasCodePointClass and buildCodePointNfa,
 * which give that alphabet to a parsed pattern. The cases trace item numbering, the class-major
 * membership table and the 65535-item limit.
 */
#include "regex/dfa/code_point_alphabet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regex/node_test_support.h"

namespace sorvik {
namespace {

// "lo-hi:item" per interval, in hex.
std::string intervalsText(const CodePointAlphabet& alphabet) {
  std::string text;
  for (std::size_t i = 0; i < alphabet.ranges.size(); ++i) {
    char part[40];
    std::snprintf(part, sizeof part, "%s%x-%x:%u", i ? " " : "", alphabet.ranges[i].lo, alphabet.ranges[i].hi,
                  alphabet.item_of_range[i]);
    text += part;
  }
  return text;
}

TEST(CodePointAlphabet, ItemsAreTheSetsOfClassesInSweepOrder) {
  using Classes = std::vector<std::vector<CodePointRange>>;
  struct Case {
    Classes classes;
    std::string_view intervals;
    unsigned item_count;
  };
  // Items are numbered in the order the sweep first meets each set, with 0 the set of no classes.
  // For [a-m] and [h-z]: 61-67 is in the first only (1), 68-6d in both (2), and 6e-7a in the
  // second only (3).
  const std::vector<Case> cases = {
      {{}, "0-10ffff:0", 1},
      {{{{'a', 'z'}}}, "0-60:0 61-7a:1 7b-10ffff:0", 2},
      {{{{'a', 'm'}}, {{'h', 'z'}}}, "0-60:0 61-67:1 68-6d:2 6e-7a:3 7b-10ffff:0", 4},
      {{{{0, kMaxCodePoint}}}, "0-10ffff:0", 1},
      // A class ending where another begins leaves no gap between them.
      {{{{'a', 'c'}}, {{'d', 'f'}}}, "0-60:0 61-63:1 64-66:2 67-10ffff:0", 3},
      {{{{0xD800, 0xDFFF}}}, "0-d7ff:0 d800-dfff:1 e000-10ffff:0", 2},
  };
  for (const Case& c : cases) {
    Result<CodePointAlphabet> alphabet = partitionCodePoints(c.classes);
    ASSERT_TRUE(alphabet.ok());
    EXPECT_EQ(intervalsText(*alphabet), c.intervals);
    EXPECT_EQ(alphabet->item_count, c.item_count);
  }
}

TEST(CodePointAlphabet, MembershipIsClassMajor) {
  const std::vector<std::vector<CodePointRange>> classes = {{{'a', 'm'}}, {{'h', 'z'}}};
  Result<CodePointAlphabet> alphabet = partitionCodePoints(classes);
  ASSERT_TRUE(alphabet.ok());
  // There is one row of item_count bytes per class, so class c and item i sit at c * item_count +
  // i.
  const std::vector<std::uint8_t> expected = {0, 1, 1, 0,   // [a-m]: items 1 and 2
                                              0, 0, 1, 1};  // [h-z]: items 2 and 3
  EXPECT_EQ(alphabet->membership, expected);
}

// Classes k = 0..16 holding the code points with bit k set make every one
// of 2^17 subsets an item; cutting the code points short caps the count.
std::vector<std::vector<CodePointRange>> bitClasses(std::uint32_t code_points) {
  // Class k takes runs of 2^k code points, starting at 2^k and repeating every 2^(k+1); min clips
  // the last run at code_points - 1. For k = 1 and 8 code points this gives 2-3 and 6-7.
  std::vector<std::vector<CodePointRange>> classes(17);
  for (std::uint32_t k = 0; k < 17; ++k) {
    for (std::uint32_t lo = 1u << k; lo < code_points; lo += 2u << k) {
      classes[k].push_back({lo, std::min(lo + (1u << k) - 1, code_points - 1)});
    }
  }
  return classes;
}

TEST(CodePointAlphabet, AllowsUpToTheItemLimit) {
  // Each of 0..65534 is its own set of low bits, which makes 65535 items. One more code point
  // makes 65536 items and passes the limit. Class 16 stays empty in both calls.
  Result<CodePointAlphabet> at_limit = partitionCodePoints(bitClasses(65535));
  ASSERT_TRUE(at_limit.ok());
  EXPECT_EQ(at_limit->item_count, 65535);
  Result<CodePointAlphabet> past = partitionCodePoints(bitClasses(65536));
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error(), Error::Oversized);
}

TEST(CodePointAlphabet, FindsCodePointClassesAtAnyDepth) {
  ParsedPatterns patterns;
  // Literals and anchors in ASCII give no code-point class. \p, \w, '.' and a non-ASCII literal in
  // "u" mode each give one, however deep they sit.
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {"abc", false}, {"(a|b)*c?", false}, {"^x$", false},
      {"((a|(b\\p{Greek})+)?c)", true}, {"x|y|\\w", true}, {".", true}, {"(?:é)", true},
  };
  for (const auto& [pattern, expected] : cases) {
    EXPECT_EQ(treeHasCodePointClass(patterns.parse(pattern, "u")), expected) << pattern;
  }
}

TEST(CodePointAlphabet, BuildsTheNfaAndItsAlphabet) {
  ParsedPatterns patterns;
  Result<CodePointNfa> nfa = buildCodePointNfa(patterns.parse("[a-z]x[a-z]", "u"));
  ASSERT_TRUE(nfa.ok());
  EXPECT_EQ(nfa->states.size(), 4u);
  EXPECT_EQ(nfa->start_state, 3u);
  // The two [a-z] share one class, so there are only two classes. Item 1 is [a-z] alone and item
  // 2, at 'x', is in both.
  EXPECT_EQ(nfa->alphabet.class_count, 2);
  EXPECT_EQ(intervalsText(nfa->alphabet), "0-60:0 61-77:1 78-78:2 79-7a:1 7b-10ffff:0");
}

}  // namespace
}  // namespace sorvik
