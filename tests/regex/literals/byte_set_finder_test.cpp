/*
 * Checks what makeByteSetFinder derives from a byte set and a per-byte frequency table. It keeps
 * the set, tags a lone byte as 256 plus the byte, and lists maximal ascending runs. It also sums
 * member frequencies and gives a skip score of 65535 divided by that sum.
 */
#include "regex/literals/byte_set_finder.h"

#include <gtest/gtest.h>

#include <array>

namespace sorvik {
namespace {

// Adds each inclusive pair in turn, so setOf({}) is the empty set.
ByteSet setOf(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> runs) {
  ByteSet set{};
  for (auto [lo, hi] : runs) addByteRange(set, lo, hi);
  return set;
}

// Every byte 300 except 'a' 0 and 'b' 60000.
std::array<std::uint16_t, 256> model() {
  std::array<std::uint16_t, 256> frequency;
  frequency.fill(300);
  frequency['a'] = 0;
  frequency['b'] = 60000;
  return frequency;
}

TEST(ByteSetFinder, SingleRunsAndRarity) {
  const auto frequency = model();
  struct Case {
    ByteSet set;
    std::uint16_t single;
    unsigned range_count;
    std::uint32_t frequency_sum;
  };
  // Eight runs are still listed but nine give range_count 0, while the sum keeps counting every
  // member: 9 x 300 = 2700. All 256 bytes would sum to 254 x 300 + 1 + 60000, which is capped at
  // 65535.
  const Case cases[] = {
      {setOf({{'x', 'x'}}), 256 + 'x', 0, 300},
      {setOf({{0xFF, 0xFF}}), 256 + 0xFF, 0, 300},
      {setOf({{'a', 'a'}}), 256 + 'a', 0, 1},  // a zero frequency counts as one
      {setOf({{'a', 'b'}}), 0, 1, 60001},
      {setOf({{0, 255}}), 0, 1, 65535},  // capped
      {setOf({{'0', '9'}, {'A', 'Z'}, {'_', '_'}}), 0, 3, 11100},
      {setOf({{1, 1}, {3, 3}, {5, 5}, {7, 7}, {9, 9}, {11, 11}, {13, 13}, {15, 15}}), 0, 8, 2400},
      {setOf({{1, 1}, {3, 3}, {5, 5}, {7, 7}, {9, 9}, {11, 11}, {13, 13}, {15, 15}, {17, 17}}), 0, 0, 2700},
      {setOf({}), 0, 0, 0},
  };
  for (const Case& c : cases) {
    const ByteSetFinder finder = makeByteSetFinder(c.set, frequency);
    EXPECT_EQ(finder.set, c.set);
    EXPECT_EQ(finder.single, c.single);
    EXPECT_EQ(finder.range_count, c.range_count);
    EXPECT_EQ(finder.frequencySum(), c.frequency_sum);
    // One common byte scores 65535 / 300 = 218; an empty set, with sum 0, scores 65535.
    EXPECT_EQ(finder.skipScore(), c.frequency_sum == 0 ? 65535u : 65535u / c.frequency_sum);
  }
}

TEST(ByteSetFinder, RunsAreMaximalAndAscending) {
  const ByteSetFinder finder = makeByteSetFinder(setOf({{0, 3}, {'a', 'z'}, {250, 255}}), model());
  ASSERT_EQ(finder.range_count, 3);
  EXPECT_EQ(finder.ranges[0].lo, 0);
  EXPECT_EQ(finder.ranges[0].hi, 3);
  EXPECT_EQ(finder.ranges[1].lo, 'a');
  EXPECT_EQ(finder.ranges[1].hi, 'z');
  EXPECT_EQ(finder.ranges[2].lo, 250);
  EXPECT_EQ(finder.ranges[2].hi, 255);
}

}  // namespace
}  // namespace sorvik
