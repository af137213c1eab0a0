#include "platform/work_split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace sorvik {
namespace {

TEST(SplitByBytes, SharesOfRoughlyEqualBytes) {
  const std::string big(10u << 20, 'x');
  const std::string one = "y";
  using Bounds = std::vector<std::uint64_t>;
  {
    const std::string_view items[] = {big, one, one};
    EXPECT_EQ(splitByBytes(items, 4), (Bounds{0, 1, 2, 3}));
    EXPECT_EQ(splitByBytes(items, 1), Bounds{});
    EXPECT_EQ(splitByBytes(std::span(items, 1), 8), Bounds{});  // one item, one share
  }
  const std::string half(2'097'151, 'z');
  const std::string half_plus(2'097'152, 'z');
  {
    const std::string_view at_limit[] = {half, half_plus};  // 4,194,303 bytes
    EXPECT_EQ(splitByBytes(at_limit, 2), Bounds{});
    const std::string_view over[] = {half_plus, half_plus};
    EXPECT_EQ(splitByBytes(over, 2), (Bounds{0, 1, 2}));
  }
  {
    std::vector<std::string_view> many(40, std::string_view(half));
    Bounds b = splitByBytes(many, 64);
    ASSERT_EQ(b.size(), 17u);  // never more than 16 shares
    EXPECT_EQ(b.front(), 0u);
    EXPECT_EQ(b.back(), 40u);
    EXPECT_TRUE(std::is_sorted(b.begin(), b.end()));
  }
  EXPECT_EQ(splitByBytes({}, 8), Bounds{});
}

TEST(SplitChunks, BoundariesOnTheGranule) {
  using Bounds = std::vector<std::uint64_t>;
  EXPECT_EQ(splitChunks(1000, 8192, 64, 8),
            (Bounds{0, 128, 256, 384, 512, 640, 768, 896, 1000}));
  EXPECT_EQ(splitChunks(1000, 8, 64, 8), (Bounds{0, 1000}));         // under 4 MiB
  EXPECT_EQ(splitChunks(0, 8192, 64, 8), (Bounds{0, 0}));
  EXPECT_EQ(splitChunks(100, 1u << 20, 64, 8), (Bounds{0, 64, 100}));  // two chunks only
  EXPECT_EQ(splitChunks(UINT64_MAX, UINT64_MAX, 1, 2).size(), 3u);    // saturating size
  Bounds wide = splitChunks(1u << 20, 1u << 20, 1, 64);
  EXPECT_EQ(wide.size(), 17u);
  EXPECT_EQ(splitChunks(10, 1u << 20, 0, 4).back(), 10u);  // a zero granule is one item
}

// Each batch closes once it holds the byte goal (a byte more per item, so
// empty items count); an item past the goal stands alone; none is lost.
TEST(BatchBounds, ConsecutiveBatchesOfAboutTheGoal) {
  using Bounds = std::vector<std::size_t>;
  const std::string three = "abc";
  const std::string big(100, 'x');
  struct Case {
    std::vector<std::string_view> items;
    std::uint64_t goal;
    Bounds bounds;
  };
  const Case kCases[] = {
      {{three, three, three, three, three}, 8, {0, 2, 4, 5}},
      {{three, big, three}, 8, {0, 2, 3}},
      {{big, big}, 8, {0, 1, 2}},
      {{"", "", "", ""}, 2, {0, 2, 4}},
      {{three, three}, 1000, {0, 2}},
      {{}, 8, {0}},
  };
  for (const Case& c : kCases) EXPECT_EQ(batchBounds(c.items, c.goal), c.bounds) << c.items.size();
}

}  // namespace
}  // namespace sorvik
