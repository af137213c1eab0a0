#include "regex/analysis/literal_of_node.h"

#include <gtest/gtest.h>

#include "regex/node_test_support.h"

namespace sorvik {
namespace {

TEST(LiteralOfNode, ParsedPatterns) {
  struct Case {
    const char* pattern;
    const char* flags;
    std::optional<std::string> literal;
  };
  const Case cases[] = {
      {"ab\xC3\xA9", "u", "ab\xC3\xA9"},  // é a one-code-point class
      {"ab\xC3\xA9", "", "ab\xC3\xA9"},   // é two byte sets
      {"(a(b))c", "", "abc"},
      {"\\x00\\xFF", "", std::string("\0\xFF", 2)},
      {"a{3}", "", "aaa"},
      {"\\x{10FFFF}", "u", "\xF4\x8F\xBF\xBF"},
      {"[ab]", "", std::nullopt},
      {"a|b", "", std::nullopt},
      {"a*", "", std::nullopt},
      {"a+", "", std::nullopt},
      {"a?", "", std::nullopt},
      {"", "", std::nullopt},
      {"^a", "", std::nullopt},
      {"a\\b", "", std::nullopt},
      {"[\\x{E9}\\x{EA}]", "u", std::nullopt},
  };
  ParsedPatterns parsed;
  for (const Case& c : cases) {
    Result<std::optional<std::string>> literal = literalOfNode(parsed.parse(c.pattern, c.flags));
    ASSERT_TRUE(literal) << c.pattern;
    EXPECT_EQ(*literal, c.literal) << c.pattern;
  }
}

TEST(LiteralOfNode, HandBuiltClassesAndSize) {
  NodeGraph graph;
  // Only the parser's checks keep surrogates out of classes; a hand-made
  // one must still give no literal.
  EXPECT_EQ(*literalOfNode(*graph.codePoints({{0xD800, 0xD800}})), std::nullopt);
  EXPECT_EQ(*literalOfNode(*graph.codePoints({{0xE9, 0xEA}})), std::nullopt);
  EXPECT_EQ(*literalOfNode(*graph.codePoints({{0xE9, 0xE9}, {0x100, 0x100}})), std::nullopt);
  EXPECT_EQ(*literalOfNode(*graph.cat(graph.bytes("a"), graph.codePoints({{0x20AC, 0x20AC}}))), "a\xE2\x82\xAC");

  // A million bytes from a shared chain, and none once it would pass the cap.
  ParsedPatterns parsed;
  Result<std::optional<std::string>> million = literalOfNode(parsed.parse("(?:a{1000}){1000}"));
  ASSERT_TRUE(million && *million);
  EXPECT_EQ((*million)->size(), 1000000u);
  EXPECT_EQ(*literalOfNode(parsed.parse("(?:(?:a{1000}){1000}){2}")), std::nullopt);
}

}  // namespace
}  // namespace sorvik
