/*
 * Tests that splitAspects returns the whole query first and then distinct tokens, compared with
 * only A-Z folded. Tokens are split at blanks and at ASCII punctuation other than '_'. The first
 * spelling of a token is kept. Tokens shorter than three bytes are dropped, and the list stops at
 * kMaxAspects.
 */
#include "codex/aspects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvik {
namespace {

// Copies each view into a std::string so EXPECT_EQ can compare and print whole vectors.
std::vector<std::string> split(std::string_view query) {
  std::vector<std::string> out;
  for (std::string_view a : splitAspects(query)) out.emplace_back(a);
  return out;
}

TEST(Aspects, SplitTakesWholeQueryThenDistinctFoldedTokens) {
  struct Case {
    std::string query;
    std::vector<std::string> aspects;
  } cases[] = {
      {"", {}},
      {"ab", {}},
      {"a b", {"a b"}},
      {"foo", {"foo"}},
      {"Foo_bar foo_BAR x.y", {"Foo_bar foo_BAR x.y", "Foo_bar"}},
      // Only A-Z fold; UTF-8 bytes stay inside their token.
      {"caf\xC3\xA9 \xC3\xA9t\xC3\xA9 \xC3\x89T\xC3\x89",
       {"caf\xC3\xA9 \xC3\xA9t\xC3\xA9 \xC3\x89T\xC3\x89", "caf\xC3\xA9", "\xC3\xA9t\xC3\xA9",
        "\xC3\x89T\xC3\x89"}},
      // Every ASCII punctuation byte but '_' separates, as do the blanks.
      {"one.two-three(four)\tfive\r\nsix~seven|eig`ht",
       {"one.two-three(four)\tfive\r\nsix~seven|eig`ht", "one", "two", "three", "four", "five", "six",
        "seven", "eig"}},
      {"a\x01\x02z", {"a\x01\x02z"}},
  };
  // Streams the query so a failing case names its input.
  for (const Case& c : cases) EXPECT_EQ(split(c.query), c.aspects) << c.query;
}

TEST(Aspects, SplitStopsAtSixtyFourAspects) {
  std::string query;
  // Builds 70 eight-byte tokens, "token100" to "token169", each followed by a space.
  for (int i = 0; i < 70; ++i) query += "token" + std::to_string(100 + i) + " ";
  const std::vector<std::string> aspects = split(query);
  // The whole query plus 63 tokens fills all 64 slots, so index 63 holds the 63rd token, 100 + 62
  // = "token162". Later tokens are dropped.
  ASSERT_EQ(aspects.size(), kMaxAspects);
  EXPECT_EQ(aspects[0], query);
  EXPECT_EQ(aspects[1], "token100");
  EXPECT_EQ(aspects[63], "token162");
}

}  // namespace
}  // namespace sorvik
