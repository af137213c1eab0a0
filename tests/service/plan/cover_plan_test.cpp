// Cover clauses of parsed patterns: runs of literals and their windows,
// prefixes and suffixes around repetitions, alternations joined clause by
// clause, the limits on classes, sets and clauses, and patterns built to
// blow the extraction up.
#include "service/plan/cover_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regex/node_test_support.h"

namespace sorvik {
namespace {

using Clauses = std::vector<std::vector<std::string>>;

Clauses clausesOf(const RegexNode& root, const CoverLimits& limits = {}) {
  PlanArena arena;
  std::optional<std::vector<CoverClause>> plan = buildCoverPlan(root, limits, arena);
  EXPECT_TRUE(plan.has_value());
  Clauses out;
  for (CoverClause clause : plan.value_or(std::vector<CoverClause>{}))
    out.emplace_back(clause.begin(), clause.end());
  return out;
}

std::vector<std::string> texts(const LiteralSet& set) { return {set.literals().begin(), set.literals().end()}; }

// Every three-letter word over {a, b}, in cross order.
std::vector<std::string> threeOfAB() {
  std::vector<std::string> out;
  for (const char* w : {"aaa", "aab", "aba", "abb", "baa", "bab", "bba", "bbb"}) out.emplace_back(w);
  return out;
}

TEST(CoverPlan, ClausesOfPatterns) {
  struct Case {
    const char* pattern;
    Clauses clauses;
  };
  const Case cases[] = {
      {"abc", {{"abc"}}},
      {"ab", {}},
      {"[a-z]", {}},
      {"a*", {}},
      {"abc.*def", {{"abc"}, {"def"}}},
      // The plus's prefix closes the first run, its suffix opens the second.
      {"abc+de", {{"abc"}, {"cde"}}},
      // Shortest literals of the windows add up to 1 + 1 + 0.
      {"abc?", {}},
      {"(?:abc)+", {{"abc"}}},
      {"(abc|xyz)", {{"abc", "xyz"}}},
      {"x(?:bc|yz)w", {{"xbcw", "xyzw"}}},
      {"abc|xyz", {{"abc", "xyz"}}},
      {"abc|xy", {}},
      {"abc.*def|xyz", {{"abc", "xyz"}, {"def", "xyz"}}},
      {"abc|def|ghi", {{"abc", "def", "ghi"}}},
      {"abc|.*", {}},
      // Zero-width items join the literals on their sides.
      {"ab\\bc", {{"abc"}}},
      {"a^b$c", {{"abc"}}},
      {"[ab]{10}", {threeOfAB()}},
      {"abc[\\x00-\\x40]def", {{"abc"}, {"def"}}},
      {"(?:ab|cd)[xy]", {{"abx", "aby", "cdx", "cdy"}}},
      {"é.*ω", {}},
      {"éé", {{"éé"}}},
      {"\\s*abc\\s*", {{"abc"}}},
      {"(?:a.*b)+xyz", {{"bxyz"}}},
      // The suffix of a repeated group joins its last literals to the
      // class before them.
      {"(?:[xy]+ab)+cd", {{"xab", "yab"}, {"xabcd", "yabcd"}}},
  };
  for (const Case& c : cases) {
    ParsedPatterns patterns;
    EXPECT_EQ(clausesOf(patterns.parse(c.pattern)), c.clauses) << c.pattern;
  }
}

TEST(CoverPlan, ClassLimitsAndSets) {
  ParsedPatterns patterns;
  PlanArena arena;
  CoverExtraction extraction(arena, CoverLimits{});
  const LiteralSet sixty_four = extraction.literalSetOfNode(patterns.parse("[\\x00-\\x3F]"));
  ASSERT_EQ(sixty_four.count, 64u);
  for (unsigned b = 0; b < 64; ++b) EXPECT_EQ(sixty_four.items[b], std::string(1, static_cast<char>(b)));
  EXPECT_FALSE(extraction.literalSetOfNode(patterns.parse("[\\x00-\\x40]")).present());
  EXPECT_EQ(texts(extraction.literalSetOfNode(patterns.parse("[é-ê]", "u"))),
            (std::vector<std::string>{"é", "ê"}));
  EXPECT_EQ(texts(extraction.literalSetOfNode(patterns.parse("a?b"))), (std::vector<std::string>{"b", "ab"}));
  EXPECT_FALSE(extraction.literalSetOfNode(patterns.parse("a*")).present());
  EXPECT_EQ(texts(extraction.prefixLiteralSet(patterns.parse("ab+c*"))), (std::vector<std::string>{"ab"}));
  EXPECT_EQ(texts(extraction.suffixLiteralSet(patterns.parse("a*(?:x|yz)"))), (std::vector<std::string>{"x", "yz"}));

  NodeGraph graph;
  EXPECT_FALSE(extraction.literalSetOfNode(*graph.codePoints({{0xD7FF, 0xD800}})).present());
  EXPECT_FALSE(extraction.literalSetOfNode(*graph.codePoints({{0x10FFFF, 0x110000}})).present());
  EXPECT_FALSE(extraction.failed());

  // A class of 64 members crosses into a clause of 64 literals.
  const Clauses wide = clausesOf(patterns.parse("ab[\\x00-\\x3F]"));
  ASSERT_EQ(wide.size(), 1u);
  EXPECT_EQ(wide[0].size(), 64u);
}

TEST(CoverPlan, SetAndClauseLimits) {
  ParsedPatterns patterns;
  // 8 * 8 * 4 = 256 literals: one clause; with one more branch, 257.
  EXPECT_EQ(clausesOf(patterns.parse("[a-h][a-h][a-d]"))[0].size(), 256u);
  EXPECT_EQ(clausesOf(patterns.parse("[a-h][a-h][a-d]|xyz")), Clauses{});
  // Twenty separated literals: the plan stops at sixteen clauses.
  std::string many;
  for (int i = 0; i < 20; ++i) many += std::string(i == 0 ? "" : ".*") + "k" + std::to_string(10 + i);
  const Clauses sixteen = clausesOf(patterns.parse(many));
  ASSERT_EQ(sixteen.size(), 16u);
  EXPECT_EQ(sixteen.front(), std::vector<std::string>{"k10"});
  // Other limits.
  CoverLimits narrow;
  narrow.max_clauses = 1;
  narrow.min_literal_len = 4;
  EXPECT_EQ(clausesOf(patterns.parse("abc.*defg.*hijk"), narrow), (Clauses{{"defg"}}));
  PlanArena arena;
  EXPECT_FALSE(buildCoverPlan(patterns.parse("abc"), CoverLimits::off(), arena).has_value());
}

// Patterns made to cost: every one ends in bounded memory, with clauses or
// none, never a crash.
TEST(CoverPlan, HostilePatternsStayBounded) {
  std::string alternatives;
  for (int i = 0; i < 5000; ++i) alternatives += (i ? "|" : "") + std::string("w") + std::to_string(i) + "x";
  std::string nested;
  for (int i = 0; i < 900; ++i) nested += "(?:a";
  nested += "bcd";
  for (int i = 0; i < 900; ++i) nested += ")";
  const std::string long_literal(30000, 'q');
  const char* const repeats[] = {"(?:(?:ab){1000}){1000}", "(?:(?:(?:ab){1000}){1000}){1000}",
                                 "(?:(?:^){1000}){1000}x{1000}", "[\\x00-\\xFF]{50}abc", "(?:a|b|c|d){1,1000}xyz"};
  std::vector<std::string> hostile = {alternatives, nested, long_literal};
  hostile.insert(hostile.end(), std::begin(repeats), std::end(repeats));
  for (const std::string& pattern : hostile) {
    ParsedPatterns patterns;
    RegexArena regex_arena;
    Result<RegexNode*> root = parseRegex(regex_arena, pattern, RegexFlags{});
    if (!root) continue;
    PlanArena arena(std::size_t{64} << 20);
    std::optional<std::vector<CoverClause>> plan = buildCoverPlan(**root, CoverLimits{}, arena);
    if (plan) {
      EXPECT_LE(plan->size(), 16u);
    }
  }
  // The long literal and the nested one are still whole clauses.
  ParsedPatterns patterns;
  EXPECT_EQ(clausesOf(patterns.parse(long_literal)), (Clauses{{long_literal}}));
  EXPECT_EQ(clausesOf(patterns.parse(nested))[0], std::vector<std::string>{std::string(900, 'a') + "bcd"});
}

}  // namespace
}  // namespace sorvik
