#include "regex/dfa/minimize_dfa.h"

#include <gtest/gtest.h>

#include <vector>

namespace sorvik {
namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFF;

struct Case {
  const char* name;
  std::vector<std::uint32_t> table;  // two classes per state
  std::vector<std::uint8_t> labels;
  std::vector<std::uint32_t> expected_map;
  std::vector<std::uint32_t> expected_table;  // the first rows after the call
};

TEST(MinimizeDfa, MergesExactlyTheEquivalentStates) {
  const std::vector<Case> cases = {
      {"distinct states stay", {1, 2, 2, 0, 2, 2}, {0, 0, 1}, {0, 1, 2}, {1, 2, 2, 0, 2, 2}},
      {"equal rows merge", {2, 2, 2, 2, 2, 2}, {0, 0, 1}, {0, 0, 1}, {1, 1, 1, 1}},
      // 1 and 2 lead to each other class by class: one state.
      {"mutual targets merge", {1, 2, 2, 3, 1, 3, 3, 3}, {0, 0, 0, 1}, {0, 1, 1, 2}, {1, 1, 1, 2, 2, 2}},
      {"labels keep apart", {1, 1, 1, 1}, {0, 1}, {0, 1}, {1, 1, 1, 1}},
      // Two chains into one accepting tail: equal distances merge, which
      // takes as many splits as the chains are long.
      {"chains merge by distance",
       {1, 1, 2, 2, 3, 3, 4, 4, 4, 4, 6, 6, 7, 7, 3, 3},
       {0, 0, 0, 0, 1, 0, 0, 0},
       {0, 1, 2, 3, 4, 0, 1, 2},
       {1, 1, 2, 2, 3, 3, 4, 4, 4, 4}},
      {"no transition is its own value", {kNone, 1, kNone, 1, 0, 0}, {0, 0, 0}, {0, 0, 1},
       {kNone, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> table = c.table;
    std::vector<std::uint8_t> labels = c.labels;
    std::vector<std::uint32_t> map(labels.size());
    const std::span<std::uint32_t> tables[] = {table};
    Result<std::uint32_t> count = minimizeDfa(static_cast<std::uint32_t>(labels.size()), 2, tables, labels, map);
    ASSERT_TRUE(count.ok()) << c.name;
    EXPECT_EQ(map, c.expected_map) << c.name;
    EXPECT_EQ(*count * 2, c.expected_table.size()) << c.name;
    table.resize(c.expected_table.size());
    EXPECT_EQ(table, c.expected_table) << c.name;
  }
}

TEST(MinimizeDfa, ReadsEveryTableAndKeepsTheLabels) {
  // States 0 and 1 agree in the first table, not in the second.
  std::vector<std::uint32_t> first = {0, 0, 2}, second = {0, 2, 2};
  std::vector<std::uint8_t> labels = {0, 0, 1};
  std::vector<std::uint32_t> map(3);
  const std::span<std::uint32_t> tables[] = {first, second};
  EXPECT_EQ(*minimizeDfa(3, 1, tables, labels, map), 3u);
  // States 1 and 2 merge; the merged label is theirs.
  std::vector<std::uint32_t> one = {1, 2, 2};
  std::vector<std::uint8_t> three = {0, 1, 1};
  std::vector<std::uint32_t> map3(3);
  const std::span<std::uint32_t> single[] = {one};
  EXPECT_EQ(*minimizeDfa(3, 1, single, three, map3), 2u);
  EXPECT_EQ(three[1], 1);
  EXPECT_EQ(*minimizeDfa(0, 1, single, three, map3), 0u);
}

}  // namespace
}  // namespace sorvik
