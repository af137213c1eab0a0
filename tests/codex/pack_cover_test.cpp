/*
 * Checks the greedy file picker pickGreedyCover and its helpers pricedTotal, packFloor,
 * coverageShare and packCoverageGrade. Each test fills an Instance with weighted aspects and one
 * coverage row per file, then asks for at most `top` picks above a floor of marginal bits. It then
 * checks the pick order, the marginal, cumulative and solo bits, and the explains bitmask. A
 * randomized test compares the greedy result with a brute-force best subset and requires the
 * classic 1 − 1/e share of greedy coverage.
 */
#include "codex/pack_cover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace sorvik {
namespace {

// Aspects by weight, candidates by coverage row and path; candidate j is
// file j.
struct Instance {
  std::vector<PackAspect> aspects;
  std::vector<std::vector<double>> rows;
  std::vector<std::string_view> paths;

  // Builds one PackCandidate per row and tags row j with file j, so picks[k].file indexes both
  // rows and paths.
  std::vector<PackCandidate> candidates() const {
    std::vector<PackCandidate> out;
    for (std::size_t j = 0; j < rows.size(); ++j) out.push_back({rows[j], static_cast<std::uint32_t>(j)});
    return out;
  }
  // Rebuilds the candidate list on every call, so a test can change rows or paths between picks.
  std::vector<PackPick> pick(std::uint64_t top, double floor) const {
    return pickGreedyCover(aspects, candidates(), paths, top, floor);
  }
};

// A positive weight gives a Priced aspect; zero or less gives a Foreign one. Every aspect shares
// the text "aspect" and a third field of 1.
std::vector<PackAspect> weighted(std::vector<double> weights) {
  std::vector<PackAspect> aspects;
  for (double w : weights) aspects.push_back({"aspect", w, 1, w > 0 ? AspectKind::Priced : AspectKind::Foreign});
  return aspects;
}

TEST(PackCover, TwoRareWordsInTwoOfTenFiles) {
  // log2(10) is the weight these tests give a word held by one file in ten. The zero-weight first
  // aspect is Foreign and adds nothing to the priced total, which is 2w.
  const double w = std::log2(10.0);
  Instance x;
  x.aspects = weighted({0, w, w});
  x.paths = {"b.txt", "c.txt", "a.txt", "d.txt"};
  // Files 0 and 2 each cover a third of one rare aspect, so each is worth w/3 bits. Files 1 and 3
  // cover nothing and fall under the floor.
  x.rows = {{0, 0, 1.0 / 3}, {0, 0, 0}, {0, 1.0 / 3, 0}, {0, 0, 0}};
  const double total = pricedTotal(x.aspects);
  const std::vector<PackPick> picks = x.pick(8, packFloor(total));

  ASSERT_EQ(picks.size(), 2u);
  EXPECT_EQ(picks[0].file, 2u);  // equal marginals: a.txt before b.txt
  EXPECT_EQ(picks[1].file, 0u);
  EXPECT_NEAR(picks[0].marginal, w / 3, 1e-12);
  EXPECT_NEAR(picks[1].cumulative, 2 * w / 3, 1e-12);
  EXPECT_NEAR(picks[1].solo, w / 3, 1e-12);
  // Bit i of explains stands for aspect i: file 2 explains aspect 1 and file 0 explains aspect 2.
  EXPECT_EQ(picks[0].explains, 0b010u);
  EXPECT_EQ(picks[1].explains, 0b100u);
  // A cumulative of 2w/3 against a priced total of 2w gives a share of 1/3.
  EXPECT_NEAR(coverageShare(picks[1].cumulative, total), 1.0 / 3, 1e-12);
}

TEST(PackCover, EqualMarginalsGoToTheSmallerPath) {
  Instance x;
  x.aspects = weighted({4});
  // Every file covers half of the single 4-bit aspect, so each first pick is worth 2 bits and only
  // the path order breaks the tie.
  x.rows = {{0.5}, {0.5}, {0.5}};
  struct Case {
    std::vector<std::string_view> paths;
    std::uint32_t first;
  } cases[] = {
      {{"lib/b.c", "lib/a.c", "lib/c.c"}, 1},
      {{"lib/a.c", "lib/a", "lib/b"}, 1},  // a proper prefix is smaller
      {{"a", "b", "c"}, 0},
  };
  for (const Case& c : cases) {
    x.paths = c.paths;
    // The floor is 0.25 bits and the second file would add 0 bits, because coverage of an aspect
    // is the best row, not a sum.
    const std::vector<PackPick> picks = x.pick(3, 0.25);
    ASSERT_EQ(picks.size(), 1u);  // the others add nothing once it is covered
    EXPECT_EQ(picks[0].file, c.first) << c.paths[0];
  }
}

TEST(PackCover, FloorIsTwoPercentOfTheTotalOrAQuarterBit) {
  // 2% of 10 is 0.2 bits, so the 0.25-bit lower bound applies; 2% of 50 is exactly 1.0.
  EXPECT_EQ(packFloor(0), 0.25);
  EXPECT_EQ(packFloor(10), 0.25);
  EXPECT_EQ(packFloor(50), 1.0);

  // 50 priced bits: the second file would add 0.9 bits, under the 1-bit floor.
  Instance x;
  x.aspects = weighted({40, 10});
  // File 0 adds 0.5 × 40 = 20 bits and file 1 adds 0.09 × 10 = 0.9 bits.
  x.rows = {{0.5, 0}, {0, 0.09}};
  x.paths = {"a", "b"};
  const std::vector<PackPick> picks = x.pick(8, packFloor(pricedTotal(x.aspects)));
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0].file, 0u);
  // With the floor lowered to 0.5 bits, the 0.9-bit file is picked too.
  EXPECT_EQ(x.pick(8, 0.5).size(), 2u);
}

TEST(PackCover, NothingToPick) {
  Instance x;
  x.aspects = weighted({3, 3});
  x.rows = {{0.5, 0.5}};
  x.paths = {"a"};
  // A top of zero picks nothing, even though the candidate has bits to add.
  EXPECT_TRUE(x.pick(0, 0.25).empty());
  Instance nobody = x;
  // No candidates at all gives no picks.
  nobody.rows.clear();
  EXPECT_TRUE(nobody.pick(8, 0.25).empty());
  Instance weightless = x;
  // Zero weights make both aspects Foreign, leaving nothing to cover even with a zero floor.
  weightless.aspects = weighted({0, 0});
  EXPECT_TRUE(weightless.pick(8, 0).empty());
}

TEST(PackCover, AnAspectIsExplainedByAtLeastFifteenPercentOfThePick) {
  struct Case {
    std::vector<double> weights;
    std::uint64_t explains;
  } cases[] = {
      {{8, 2}, 0b11},              // 80% and 20%
      {{9, 1}, 0b01},              // 10% is not enough
      {{1, 1, 1, 1, 1, 1, 1}, 0},  // seven even shares of 14.3%: none
  };
  for (const Case& c : cases) {
    Instance x;
    x.aspects = weighted(c.weights);
    // One file covers half of every aspect, so its marginal splits across the aspects in
    // proportion to their weights. With weights 8 and 2 the shares are 80% and 20%.
    x.rows = {std::vector<double>(c.weights.size(), 0.5)};
    x.paths = {"a"};
    const std::vector<PackPick> picks = x.pick(1, 0);
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0].explains, c.explains) << c.weights.size();
  }
}

TEST(PackCover, ALaterPickPaysOnlyForWhatIsStillUncovered) {
  Instance x;
  x.aspects = weighted({6, 3});
  // File 0 earns 0.5 × 6 = 3 bits and file 1 earns 0.25 × 6 + 0.5 × 3 = 3 bits. The tie goes to
  // path "a".
  x.rows = {{0.5, 0}, {0.25, 0.5}};
  x.paths = {"a", "b"};
  const std::vector<PackPick> picks = x.pick(2, 0);
  ASSERT_EQ(picks.size(), 2u);
  EXPECT_EQ(picks[0].file, 0u);  // 3 bits against 3
  // File 0 already covers half of aspect 0, so file 1's 0.25 there adds nothing. Its marginal is
  // only 0.5 × 3 = 1.5 bits, while solo still counts its full 3 bits.
  EXPECT_NEAR(picks[1].marginal, 1.5, 1e-12);
  EXPECT_NEAR(picks[1].solo, 3.0, 1e-12);
  // All of file 1's marginal comes from aspect 1, so only bit 1 is set.
  EXPECT_EQ(picks[1].explains, 0b10u);
}

// The bits a set of files covers together.
double coveredBits(const Instance& x, const std::vector<std::uint32_t>& set) {
  double bits = 0;
  for (std::size_t i = 0; i < x.aspects.size(); ++i) {
    double best = 0;
    // Takes the best single row per aspect, matching the picker's rule that overlapping files do
    // not add up.
    for (std::uint32_t j : set) best = std::max(best, x.rows[j][i]);
    bits += best * x.aspects[i].weight;
  }
  return bits;
}

// Brute force: walks every bitmask over the candidates (at most 8 files, 256 masks), skips sets
// larger than size, and keeps the best covered bits.
double bestOfAtMost(const Instance& x, std::uint64_t size) {
  double best = 0;
  const std::uint32_t n = static_cast<std::uint32_t>(x.rows.size());
  for (std::uint32_t mask = 0; mask < (1u << n); ++mask) {
    if (static_cast<std::uint64_t>(__builtin_popcount(mask)) > size) continue;
    std::vector<std::uint32_t> set;
    for (std::uint32_t j = 0; j < n; ++j)
      if (mask >> j & 1) set.push_back(j);
    best = std::max(best, coveredBits(x, set));
  }
  return best;
}

TEST(PackCover, GreedyHoldsOneMinusOneOverEOfTheBestSet) {
  std::mt19937 rng(27);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f", "g", "h"};
  const double bound = 1.0 - 1.0 / std::exp(1.0);
  for (int round = 0; round < 400; ++round) {
    Instance x;
    // Random sizes: 1 to 6 aspects, 1 to 8 candidates (one name each) and a top of 1 to 4.
    const std::size_t aspects = 1 + rng() % 6;
    const std::size_t candidates = 1 + rng() % 8;
    const std::uint64_t top = 1 + rng() % 4;
    for (std::size_t i = 0; i < aspects; ++i)
      x.aspects.push_back({"aspect", rng() % 4 == 0 ? 0.0 : 8 * unit(rng), 1, AspectKind::Priced});
    for (std::size_t j = 0; j < candidates; ++j) {
      std::vector<double> row(aspects);
      // About a third of the cells are zero and the rest stay below 0.99.
      for (double& cell : row) cell = rng() % 3 == 0 ? 0.0 : unit(rng) * 0.99;
      x.rows.push_back(row);
      x.paths.push_back(names[j]);
    }

    const std::vector<PackPick> picks = x.pick(top, 0);
    std::vector<std::uint32_t> chosen;
    for (std::size_t k = 0; k < picks.size(); ++k) {
      chosen.push_back(picks[k].file);
      if (k > 0) {
        // Greedy marginals may stay level but never rise from one pick to the next.
        EXPECT_LE(picks[k].marginal, picks[k - 1].marginal + 1e-12) << round;
      }
    }
    const double greedy = picks.empty() ? 0.0 : picks.back().cumulative;
    // The reported cumulative must equal the coverage recomputed from the chosen files with the
    // max-per-aspect rule.
    EXPECT_NEAR(greedy, coveredBits(x, chosen), 1e-9) << round;
    // 1 − 1/e is about 0.632 of the best subset of at most top files.
    EXPECT_GE(greedy + 1e-9, bound * bestOfAtMost(x, top)) << round;
  }
}

// The cases place the cut-offs: Strong from 0.6, Moderate from 0.4, Weak from 0.22, and None below
// that and for NaN.
TEST(PackCover, GradesOfTheExplainedShare) {
  struct Case {
    double coverage;
    Grade grade;
  } cases[] = {
      {0.99, Grade::Strong}, {0.6, Grade::Strong},   {0.5999, Grade::Moderate}, {0.4, Grade::Moderate},
      {0.22, Grade::Weak},   {0.2199, Grade::None},  {0, Grade::None},
      {std::numeric_limits<double>::quiet_NaN(), Grade::None},
  };
  for (const Case& c : cases) EXPECT_EQ(packCoverageGrade(c.coverage), c.grade) << c.coverage;
  // A zero or negative total yields a share of 0 instead of a division.
  EXPECT_EQ(coverageShare(3, 0), 0.0);
  EXPECT_EQ(coverageShare(3, -1), 0.0);
}

}  // namespace
}  // namespace sorvik
