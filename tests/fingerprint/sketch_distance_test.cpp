/*
 * Tests sketchDistance and sketchDistancePortable. Each returns the bottom-k Jaccard distance of
 * two sorted sketches when it is at most the cutoff, and nothing otherwise. A table pins empty,
 * disjoint and NaN-cutoff cases and worked values. A randomized test checks both functions against
 * plainDistance at fixed cutoffs, exactly at the distance, one step below it and at a random
 * cutoff. Results must be bit-identical.
 */
#include "fingerprint/sketch_distance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace sorvik {
namespace {

using Values = std::vector<std::uint64_t>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Bottom-k Jaccard without blocks or early exit.
std::optional<double> plainDistance(const Values& a, const Values& b, double cutoff) {
  double d;
  if (a.empty() && b.empty()) {
    d = 0.0;
  } else if (a.empty() || b.empty() || a.back() < b.front() || b.back() < a.front()) {
    d = 1.0;
  } else {
    // k is the smaller size. The merge stops after k distinct union values and counts those found
    // in both. For {2,3} against {1,2,3,4}: k = 2, the merge sees 1 then 2, one is common, so the
    // distance is 0.5.
    std::size_t k = std::min(a.size(), b.size());
    std::size_t i = 0, j = 0, seen = 0, common = 0;
    while (seen < k && i < a.size() && j < b.size()) {
      if (a[i] == b[j]) {
        ++common, ++i, ++j;
      } else if (a[i] < b[j]) {
        ++i;
      } else {
        ++j;
      }
      ++seen;
    }
    d = 1.0 - static_cast<double>(common) / static_cast<double>(k);
  }
  // A cutoff equal to d passes. A NaN cutoff fails the comparison and is rejected.
  if (cutoff >= d) return d;
  return std::nullopt;
}

Values range(std::uint64_t from, std::uint64_t count, std::uint64_t step = 1) {
  Values values;
  for (std::uint64_t i = 0; i < count; ++i) values.push_back(from + i * step);
  return values;
}

TEST(SketchDistance, Table) {
  struct Case {
    Values a, b;
    double cutoff;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {{}, {}, 0.0, 0.0},
      {{}, {}, 5.0, 0.0},
      {{}, {}, -0.1, std::nullopt},
      {{}, {1, 2}, 1.0, 1.0},
      {{}, {1, 2}, 0.99, std::nullopt},
      {{1, 2}, {3, 4}, 1.0, 1.0},                 // ranges apart
      {{1, 3, 5}, {2, 4, 6}, 1.0, 1.0},           // overlap, nothing shared
      {{1, 3, 5}, {2, 4, 6}, 0.9, std::nullopt},
      {range(10, 128), range(10, 128), 0.0, 0.0},  // identical
      {{1, 2, 3}, range(1, 128), 0.0, 0.0},       // k = 3
      {{1, 2, 200}, range(1, 128), 1.0, 1.0 / 3.0},
      {{1, 150, 200}, range(1, 128), 1.0, 2.0 / 3.0},
      {{2, 3}, {1, 2, 3, 4}, 0.5, 0.5},           // equal to the cutoff passes
      {{2, 3}, {1, 2, 3, 4}, 0.49, std::nullopt},
      {range(0, 64, 2), range(0, 64, 3), 1.0, 1.0 - 16.0 / 64.0},  // blocks, then values
      {{5}, {5}, kNaN, std::nullopt},
      {{5}, {5}, -1.0, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<double>& expected = c.expected;
    std::optional<double> got = sketchDistance(c.a, c.b, c.cutoff);
    ASSERT_EQ(got.has_value(), expected.has_value()) << c.a.size() << " " << c.cutoff;
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *expected);
    }
  }
}

// Two sketches drawn from one pool so that they share a controlled part.
std::pair<Values, Values> drawPair(std::mt19937_64& rng) {
  std::size_t na = 1 + rng() % 256;
  // nb equals na about one time in four, so equal-size pairs come up often.
  std::size_t nb = rng() % 4 == 0 ? na : 1 + rng() % 256;
  // shared is the chance that each value of a is copied into b, which sets the overlap. spread
  // widens the range the values are drawn from.
  double shared = static_cast<double>(rng() % 1001) / 1000.0;
  std::uint64_t spread = 1 + rng() % 1000;
  std::set<std::uint64_t> a, b;
  while (a.size() < na) a.insert(rng() % (spread * 1000));
  for (std::uint64_t v : a)
    if (b.size() < nb && static_cast<double>(rng() % 1000) / 1000.0 < shared) b.insert(v);
  while (b.size() < nb) b.insert(rng() % (spread * 1000));
  return {Values(a.begin(), a.end()), Values(b.begin(), b.end())};
}

TEST(SketchDistance, BlocksAndEarlyExitAgreeWithPlainJaccard) {
  std::mt19937_64 rng(2024);
  const double fixed_cutoffs[] = {-0.5, 0.0, 0.01, 0.1, 0.25, 0.5, 0.75, 0.9, 0.99, 1.0, 1.5};
  int accepted = 0, rejected = 0;
  for (int round = 0; round < 4000; ++round) {
    auto [a, b] = drawPair(rng);
    std::optional<double> full = plainDistance(a, b, 1.0);
    ASSERT_TRUE(full.has_value());
    std::vector<double> cutoffs(std::begin(fixed_cutoffs), std::end(fixed_cutoffs));
    cutoffs.push_back(*full);  // exactly on the edge
    // nextafter toward −1 gives the next smaller double, which must be rejected, while the
    // distance itself must pass.
    cutoffs.push_back(std::nextafter(*full, -1.0));
    cutoffs.push_back(static_cast<double>(rng() % 10'000) / 10'000.0);
    for (double cutoff : cutoffs) {
      std::optional<double> expected = plainDistance(a, b, cutoff);
      for (auto distance : {sketchDistance, sketchDistancePortable}) {
        std::optional<double> got = distance(a, b, cutoff);
        ASSERT_EQ(got.has_value(), expected.has_value())
            << "round " << round << " cutoff " << cutoff << " |a| " << a.size() << " |b| " << b.size();
        if (got) {
          // Exact equality is required, so the two implementations may not differ even in
          // rounding.
          ASSERT_EQ(*got, *expected);
        }
      }
      (expected ? accepted : rejected)++;
    }
  }
  // Both outcomes were exercised in quantity.
  EXPECT_GT(accepted, 10'000);
  // 4000 rounds of 14 cutoffs make 56,000 checks, split between these two counts.
  EXPECT_GT(rejected, 10'000);
}

}  // namespace
}  // namespace sorvik
