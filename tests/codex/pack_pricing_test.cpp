/*
 * Tests the pricing step that turns aspects and texts into coverage rows for the greedy cover.
 * Occurrences are counted with ASCII case folding and without overlap. Each aspect is classed as
 * Priced, Glue or Foreign from how many documents hold it, and a Priced aspect weighs
 * log2(population / holders). Rows come either from occurrences counted in the texts themselves or
 * from holder counts supplied alongside the texts; only Priced aspects get nonzero cells.
 */
#include "codex/pack_pricing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace sorvik {
namespace {

using namespace std::string_literals;

TEST(PackPricing, OccurrencesFoldAsciiAndNeverOverlap) {
  struct Case {
    std::string text, aspect;
    std::uint64_t count;
  } cases[] = {
      {"aaaa", "aa", 2},
      {"aaaaa", "aaa", 1},
      {"Alpha ALPHA alpha alPHa", "alpha", 4},
      {"alpha", "ALPHA", 1},
      {"abc", "abcd", 0},
      {"abc", "", 0},
      {"", "abc", 0},
      // Only A-Z fold: the accented capital is another byte pair.
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", 0},
      {"x\0y x\0y"s, "x\0y"s, 2},
  };
  // Matches never overlap, so "aaaa" holds "aa" twice, not three times. An empty aspect or text
  // counts zero, and embedded NUL bytes match like any other byte.
  for (const Case& c : cases) EXPECT_EQ(countFoldedOccurrences(c.text, c.aspect), c.count) << c.text;
}

TEST(PackPricing, ClassifyPricesRareAspectsAndGluesCommonOnes) {
  struct Case {
    std::uint64_t holders, population;
    std::size_t aspects;
    AspectKind kind;
    double weight;
  } cases[] = {
      {7, 100, 2, AspectKind::Priced, std::log2(100.0 / 7)},
      {8, 100, 2, AspectKind::Glue, 0},   // 160 > 100
      {8, 200, 2, AspectKind::Priced, std::log2(200.0 / 8)},  // 160 <= 200
      {100, 100, 1, AspectKind::Priced, 0},  // alone, never glue: log2(1)
      {0, 100, 2, AspectKind::Foreign, 0},
      {3, 0, 2, AspectKind::Priced, 0},  // no document count to price against
  };
  // 8 of 100 documents with two aspects is Glue, while 8 of 200 and 7 of 100 are Priced. A lone
  // aspect is never Glue, no holders means Foreign, and a population of zero gives a Priced aspect
  // of weight 0.
  for (const Case& c : cases) {
    const PackAspect aspect = classifyAspect("word", c.holders, c.population, c.aspects);
    EXPECT_EQ(aspect.kind, c.kind) << c.holders << " of " << c.population;
    EXPECT_NEAR(aspect.weight, c.weight, 1e-12) << c.holders << " of " << c.population;
    EXPECT_EQ(aspect.files, c.holders);
  }
  // log2(100 / 7) ≈ 3.8365, checked against a fixed number as well as the formula.
  EXPECT_NEAR(classifyAspect("word", 7, 100, 2).weight, 3.8365, 5e-5);
}

// Pads with '.' up to the length, or cuts the text if it is longer, so the densities come out as
// round numbers.
std::string padded(std::string text, std::size_t length) {
  text.resize(length, '.');
  return text;
}

TEST(PackPricing, CoverageGrowsWithDensityRelativeToTheMeanLength) {
  // Lengths 40, 40, 20, 60: mean 40.
  const std::vector<std::string> owned = {
      padded("ones", 40),              // once at the mean length: x = 1
      padded("twos twos", 40),         // twice: x = 2
      padded("fourfourfourfour", 20),  // four times at half the mean: x = 8
      padded("", 60),
  };
  const std::vector<std::string_view> texts(owned.begin(), owned.end());
  const std::vector<std::string_view> aspects = {"one", "twos", "four", "absent"};
  // The expected cells equal x / (x + 2): 1/3 for x = 1, 2/4 for x = 2 and 8/10 for x = 8.
  const PackPricing pricing = countAspectOccurrences(aspects, texts);

  ASSERT_EQ(pricing.candidates, 4u);
  ASSERT_EQ(pricing.aspects.size(), 4u);
  // "absent" occurs in no text, so it is Foreign and its column is zero in every row.
  EXPECT_EQ(pricing.aspects[3].kind, AspectKind::Foreign);
  // "one" is held by one text in four, so its weight is log2(4) = 2.
  EXPECT_NEAR(pricing.aspects[0].weight, 2.0, 1e-12);  // log2(4 / 1)
  EXPECT_NEAR(pricing.row(0)[0], 1.0 / 3, 1e-12);
  EXPECT_NEAR(pricing.row(1)[1], 0.5, 1e-12);
  EXPECT_NEAR(pricing.row(2)[2], 0.8, 1e-12);
  for (std::size_t j = 0; j < 4; ++j) EXPECT_EQ(pricing.row(j)[3], 0.0);
  // Text 3 is only dots, so its row for "one" is zero.
  EXPECT_EQ(pricing.row(3)[0], 0.0);
}

TEST(PackPricing, EmptyTextsAndGlueCoverNothing) {
  const std::vector<std::string_view> empty = {"", ""};
  const std::vector<std::string_view> aspects = {"alpha", "beta"};
  // Empty texts hold nothing, so every aspect is Foreign and every cell is zero.
  const PackPricing none = countAspectOccurrences(aspects, empty);
  for (const PackAspect& a : none.aspects) EXPECT_EQ(a.kind, AspectKind::Foreign);
  for (double cell : none.cells) EXPECT_EQ(cell, 0.0);

  // "common" is held by all 10 texts next to another aspect: glue.
  std::vector<std::string> owned(10, "common text");
  owned[0] = "common rare";
  const std::vector<std::string_view> texts(owned.begin(), owned.end());
  const std::vector<std::string_view> two = {"common", "rare"};
  const PackPricing glued = countAspectOccurrences(two, texts);
  // A Glue aspect keeps its holder count but adds zero to every row, while the rare word still
  // covers file 0.
  EXPECT_EQ(glued.aspects[0].kind, AspectKind::Glue);
  EXPECT_EQ(glued.aspects[0].files, 10u);
  EXPECT_EQ(glued.aspects[1].kind, AspectKind::Priced);
  for (std::size_t j = 0; j < 10; ++j) EXPECT_EQ(glued.row(j)[0], 0.0);
  EXPECT_GT(glued.row(0)[1], 0.0);
}

TEST(PackPricing, OnlySixtyFourAspectsArePriced) {
  std::vector<std::string> owned;
  for (int i = 0; i < 70; ++i) owned.push_back("word" + std::to_string(i));
  const std::vector<std::string_view> aspects(owned.begin(), owned.end());
  const std::vector<std::string_view> texts = {"word69 word1"};
  // Both pricing paths cut seventy aspects down to kPackAspectLimit.
  EXPECT_EQ(countAspectOccurrences(aspects, texts).aspects.size(), kPackAspectLimit);
  const std::vector<std::uint64_t> holders(70, 1);
  EXPECT_EQ(priceFromHolderCounts(aspects, holders, 10, texts).aspects.size(), kPackAspectLimit);
}

TEST(PackPricing, HolderCountsClassifyAndOnlyPricedAspectsCover) {
  const std::vector<std::string_view> aspects = {"alpha beta", "alpha", "beta"};
  // 100 indexed documents: the whole query held by none, "alpha" by 4,
  // "beta" by 50 (glue); the two texts read hold all three.
  const std::vector<std::uint64_t> holders = {0, 4, 50};
  const std::vector<std::string_view> texts = {"alpha beta", "ALPHA BETA"};
  // Holder counts come from the argument, not the texts: the whole query has 0 holders and is
  // Foreign even though both texts contain it. "alpha" has 4 of 100 holders and weighs log2(25),
  // and "beta" at 50 of 100 is Glue.
  const PackPricing pricing = priceFromHolderCounts(aspects, holders, 100, texts);
  EXPECT_EQ(pricing.aspects[0].kind, AspectKind::Foreign);
  EXPECT_EQ(pricing.aspects[1].kind, AspectKind::Priced);
  EXPECT_NEAR(pricing.aspects[1].weight, std::log2(25.0), 1e-12);
  EXPECT_EQ(pricing.aspects[2].kind, AspectKind::Glue);
  for (std::size_t j = 0; j < 2; ++j) {
    EXPECT_EQ(pricing.row(j)[0], 0.0);
    // Each text holds "alpha" once and both texts share the mean length, so x = 1 and the cell is
    // 1/3. Folding lets "ALPHA" count as well.
    EXPECT_NEAR(pricing.row(j)[1], 1.0 / 3, 1e-12);
    EXPECT_EQ(pricing.row(j)[2], 0.0);
  }
}

}  // namespace
}  // namespace sorvik
