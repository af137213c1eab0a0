// Building a pattern set: which accelerators it gets and which literals
// each pattern hands the tier.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "match/muster/muster.h"
#include "support/pattern_specs.h"
#include "support/scoped_env.h"

namespace sorvik {
namespace {

using testing::SetOptions;
using testing::specsOf;

// Builds the set and moves the Muster out of the Result, recording a failed build as a test
// failure.
Muster build(const std::vector<PatternSpec>& specs) {
  Result<Muster> muster = buildMuster(specs);
  EXPECT_TRUE(muster) << errorName(muster.error());
  return std::move(*muster);
}

// numbered(3, "ident") gives ident100, ident101 and ident102; starting at 100 keeps every name the
// same length while n stays at most 900.
std::vector<std::string> numbered(std::size_t n, std::string_view stem) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < n; ++i) texts.push_back(std::string(stem) + std::to_string(100 + i));
  return texts;
}

// A single fixed pattern gets neither a union nor a tier, yet union_exact stays true.
TEST(Muster, OnePatternHasNeitherUnionNorTier) {
  const std::vector<std::string> texts = {"foo"};
  Muster muster = build(specsOf(texts, {.fixed = true}));
  EXPECT_EQ(muster.patterns.size(), 1u);
  EXPECT_FALSE(muster.has_union);
  EXPECT_FALSE(muster.tier.present);
  EXPECT_TRUE(muster.union_exact);
}

// Each pattern is wrapped in a non-capturing group and the groups are joined with '|'; only with
// fixed set is the '.' escaped to match literally.
TEST(Muster, UnionTextEscapesOnlyFixedPatterns) {
  const std::vector<std::string> texts = {"foo", "a.b"};
  EXPECT_EQ(musterUnionText(specsOf(texts, {.fixed = true})), "(?:foo)|(?:a\\.b)");
  EXPECT_EQ(musterUnionText(specsOf(texts)), "(?:foo)|(?:a.b)");
}

TEST(Muster, OnlyASetWithoutATierGetsTheUnion) {
  const std::vector<std::string> literal = {"foo", "a.b"};
  // Both "foo" and "a.b" yield a literal, so a tier is built and the union is skipped.
  Muster tiered = build(specsOf(literal));
  EXPECT_TRUE(tiered.tier.present);
  EXPECT_FALSE(tiered.has_union);
  // Patterns that may match the empty string select no literal.
  const std::vector<std::string> bare = {"a*", "b?"};
  Muster untiered = build(specsOf(bare));
  EXPECT_FALSE(untiered.tier.present);
  ASSERT_TRUE(untiered.has_union);
  EXPECT_EQ(*untiered.union_text, "(?:a*)|(?:b?)");
  EXPECT_TRUE(untiered.union_exact);
}

// When the case setting differs between patterns, no union is built, but union_exact stays true
// and the tier is still present.
TEST(Muster, MixedCaseSettingsSkipTheUnionButKeepTheTier) {
  const std::vector<std::string> texts = {"alpha", "beta"};
  std::vector<PatternSpec> specs = specsOf(texts);
  specs[1].ignore_case = 1;
  Muster muster = build(specs);
  EXPECT_FALSE(muster.has_union);
  EXPECT_TRUE(muster.union_exact);
  EXPECT_TRUE(muster.tier.present);
}

// With VOKA_MUSTER_TIER unset the literal count decides: 17 fixed names give a dragnet of 3
// groups, 18 give a trawl.
TEST(Muster, LongLiteralCountChoosesTheTierForm) {
  testing::ScopedEnv env;
  env.unset("VOKA_MUSTER_TIER");
  const std::vector<std::string> seventeen = numbered(17, "ident");
  Muster dragnet = build(specsOf(seventeen, {.fixed = true}));
  EXPECT_TRUE(dragnet.tier.is_dragnet);
  EXPECT_EQ(dragnet.tier.group_count, 3u);
  const std::vector<std::string> eighteen = numbered(18, "ident");
  Muster trawl = build(specsOf(eighteen, {.fixed = true}));
  EXPECT_TRUE(trawl.tier.is_trawl);
}

// The value must match "trawl" exactly: other capitalisation, a trailing space or "dragnet" all
// leave these two patterns with a dragnet.
TEST(Muster, ForcedFormIsReadExactly) {
  const std::vector<std::string> texts = {"alpha", "beta"};
  struct Case {
    const char* value;
    bool trawl;
  };
  for (const Case& c : {Case{"trawl", true}, Case{"Trawl", false}, Case{"trawl ", false}, Case{"dragnet", false}}) {
    testing::ScopedEnv env;
    env.set("VOKA_MUSTER_TIER", c.value);
    Muster muster = build(specsOf(texts, {.fixed = true}));
    EXPECT_EQ(muster.tier.is_trawl, c.trawl) << c.value;
    EXPECT_EQ(muster.tier.is_dragnet, !c.trawl) << c.value;
  }
}

// Literals of one byte go only to short_literals, so the tier is neither a dragnet nor a trawl.
TEST(Muster, OneByteLiteralsMakeOnlyTheShortList) {
  const std::vector<std::string> texts = {"a", "b", "c"};
  Muster muster = build(specsOf(texts, {.fixed = true}));
  ASSERT_TRUE(muster.tier.present);
  EXPECT_FALSE(muster.tier.is_dragnet);
  EXPECT_FALSE(muster.tier.is_trawl);
  EXPECT_EQ(muster.tier.short_literals.size(), 3u);
}

// The empty pattern (index 0) gets 1 in always_tested, and only "word" counts among
// literal_patterns.
TEST(Muster, EmptyFixedPatternIsAlwaysTested) {
  const std::vector<std::string> texts = {"", "word"};
  Muster muster = build(specsOf(texts, {.fixed = true}));
  ASSERT_TRUE(muster.tier.present);
  EXPECT_EQ(muster.tier.always_tested[0], 1u);
  EXPECT_EQ(muster.tier.literal_patterns, 1u);
}

TEST(Muster, LiteralChoicePerPatternKind) {
  struct Case {
    const char* text;
    SetOptions options;
    bool use_pcre2;
    std::vector<std::string> literals;
    bool conclusive;
  };
  // With use_pcre2 the fixed text is still chosen but the choice is not conclusive; "foo[0-9]+bar"
  // gives only "foo", inconclusive; the empty fixed pattern gives no literal.
  const Case cases[] = {
      {"needle", {.fixed = true}, false, {"needle"}, true},
      {"needle", {.fixed = true}, true, {"needle"}, false},
      {"foo|bar", {}, false, {"foo", "bar"}, true},
      {"foo[0-9]+bar", {}, false, {"foo"}, false},
      {"", {.fixed = true}, false, {}, true},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> texts = {c.text};
    std::vector<PatternSpec> specs = specsOf(texts, c.options);
    specs[0].use_pcre2 = c.use_pcre2;
    Muster muster = build(specs);
    const PatternLiteralChoice choice = selectPatternLiterals(muster.patterns[0], specs[0]);
    std::vector<std::string> got;
    for (Literal l : choice.literals) got.emplace_back(reinterpret_cast<const char*>(l.data()), l.size());
    // Both lists are sorted so that only membership is compared, not the order of choice.literals.
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = c.literals;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.text;
    // Conclusiveness is checked only when literals are expected.
    if (!want.empty()) {
      EXPECT_EQ(choice.conclusive, c.conclusive) << c.text;
    }
  }
}

TEST(Muster, FirstFailingPatternFailsTheBuild) {
  // A valid pattern comes first, then a lookahead, a backreference or a repeat count of 1001; each
  // must fail the whole build with Error::Unsupported.
  for (const char* bad : {"(?=a)", "\\1", "a{1001}"}) {
    const std::vector<std::string> texts = {"fine", bad};
    Result<Muster> muster = buildMuster(specsOf(texts));
    ASSERT_FALSE(muster) << bad;
    EXPECT_EQ(muster.error(), Error::Unsupported) << bad;
  }
}

}  // namespace
}  // namespace sorvik
