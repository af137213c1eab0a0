// The rows a `patterns` run shows: order, groups and display paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "match/muster/patterns_rows.h"

namespace sorvik {
namespace {

// Turns each hit into "path:line#id" so a whole list of rows can be checked with one EXPECT_EQ.
// PatternHit is built as {path, pattern_id, line}, so {"ab", 2, 7} prints as "ab:7#2".
std::vector<std::string> locations(const std::vector<PatternHit>& hits) {
  std::vector<std::string> out;
  for (const PatternHit& h : hits)
    out.push_back(std::string(h.path) + ":" + std::to_string(h.line) + "#" + std::to_string(h.pattern_id));
  return out;
}

// Paths compare as unsigned bytes: '-' (0x2D) sorts before '/' (0x2F), "ab" sorts before "abc",
// and a path whose first byte is above 0x7F sorts after "z". Equal paths then order by line, and
// equal lines by pattern id, which gives "ab:2#1", "ab:7#0", "ab:7#2".
TEST(PatternsRows, SortedByPathBytesThenLineThenPattern) {
  std::vector<PatternHit> hits = {{"abc", 0, 1}, {"a/b.c", 0, 1}, {"ab", 2, 7}, {"a-b.c", 1, 3},
                                  {"ab", 0, 7},  {"ab", 1, 2},    {"\xC3\xA9", 0, 1}, {"z", 0, 1}};
  sortHitRows(hits);
  EXPECT_EQ(locations(hits), (std::vector<std::string>{"a-b.c:3#1", "a/b.c:1#0", "ab:2#1", "ab:7#0", "ab:7#2",
                                                       "abc:1#0", "z:1#0", "\xC3\xA9:1#0"}));
  // keepTop cuts the list to its first n rows, so it must come after sortHitRows for those rows to
  // be the smallest.
  keepTop(hits, 1);
  EXPECT_EQ(locations(hits), (std::vector<std::string>{"a-b.c:3#1"}));
}

// The sort works on the whole vector, not on each run of equal paths, so hits of one path that
// arrive split or out of line order still end up together and in line order.
TEST(PatternsRows, PathsInSeveralStretchesStillSortWhole) {
  struct Case {
    std::vector<PatternHit> hits;
    std::vector<std::string> sorted;
  };
  const Case cases[] = {
      // Each file's hits in order, the files not.
      {{{"b", 0, 1}, {"b", 1, 4}, {"a", 2, 3}, {"c", 0, 9}}, {"a:3#2", "b:1#0", "b:4#1", "c:9#0"}},
      // One path in two stretches: its lines interleave.
      {{{"b", 0, 5}, {"a", 0, 1}, {"b", 0, 2}}, {"a:1#0", "b:2#0", "b:5#0"}},
      // A stretch out of line order.
      {{{"a", 0, 7}, {"a", 1, 2}}, {"a:2#1", "a:7#0"}},
  };
  for (const Case& c : cases) {
    std::vector<PatternHit> hits = c.hits;
    sortHitRows(hits);
    EXPECT_EQ(locations(hits), c.sorted);
  }
}

// The hits are: src/a.c with three hits of pattern 0, src/b.c with five hits of pattern 1, and
// src/c.c with one hit each of patterns 3, 2 and 7.
TEST(PatternsRows, GroupsByCountThenLabel) {
  const std::string_view patterns[] = {"zeta", "alpha", "mid", "alpha"};
  std::vector<PatternHit> hits;
  for (int i = 0; i < 3; ++i) hits.push_back({"src/a.c", 0, 1});
  for (int i = 0; i < 5; ++i) hits.push_back({"src/b.c", 1, 1});
  hits.push_back({"src/c.c", 3, 1});
  hits.push_back({"src/c.c", 2, 1});
  hits.push_back({"src/c.c", 7, 1});

  // By file, the largest count comes first; src/a.c and src/c.c tie at 3 and fall back to label
  // order.
  std::vector<PatternGroup> by_file = groupHits(hits, PatternsGrouping::ByFile, patterns);
  ASSERT_EQ(by_file.size(), 3u);
  EXPECT_EQ(by_file[0].label, "src/b.c");
  EXPECT_EQ(by_file[0].count, 5u);
  EXPECT_EQ(by_file[1].label, "src/a.c");
  EXPECT_EQ(by_file[2].label, "src/c.c");

  // By pattern, groups are kept per id, not per text, and each label is taken from patterns[id].
  // Traced: id 1 "alpha" has 5 and id 0 "zeta" has 3; then come the count-1 ties "" (id 7),
  // "alpha" (id 3) and "mid" (id 2).
  std::vector<PatternGroup> by_pattern = groupHits(hits, PatternsGrouping::ByPattern, patterns);
  std::vector<std::pair<std::string, std::uint64_t>> got;
  for (const PatternGroup& g : by_pattern) got.emplace_back(std::string(g.label), g.count);
  // Equal counts sort by text; the two "alpha" keep their first-hit order
  // and an id past the list has an empty label.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::uint64_t>>{
                     {"alpha", 5}, {"zeta", 3}, {"", 1}, {"alpha", 1}, {"mid", 1}}));
}

// A path shown under a root written with "./" gets that prefix. A root covers a path only up to a
// separator, so "./src" does not cover "srcx/a.c". A trailing slash on the root changes nothing,
// and "." covers any relative path. When "src" and "./src" both cover the path, the "./" form is
// shown, and with no roots the path is shown as it is.
TEST(PatternsRows, DisplayPathTakesDotSlashFromItsRoot) {
  struct Case {
    std::vector<std::string_view> roots;
    const char* path;
    const char* shown;
  };
  const Case cases[] = {
      {{"./src"}, "src/a.c", "./src/a.c"},
      {{"src"}, "src/a.c", "src/a.c"},
      {{"."}, "a.c", "./a.c"},
      {{"./src/"}, "src/a.c", "./src/a.c"},
      {{"./docs", "src"}, "src/a.c", "src/a.c"},
      {{"src", "./src"}, "src/a.c", "./src/a.c"},
      {{"./src"}, "srcx/a.c", "srcx/a.c"},
      {{}, "a.c", "a.c"},
  };
  for (const Case& c : cases) EXPECT_EQ(patternsDisplayPath(c.path, c.roots), c.shown) << c.path;
}

// hitsUnder keeps hits under a directory prefix ending in "/" or matching a glob such as "*.md",
// in their input order; a filter that matches nothing gives an empty list.
TEST(PatternsRows, UnderKeepsMatchingPathsInOrder) {
  const std::vector<PatternHit> hits = {{"src/a.c", 0, 1}, {"doc/a.md", 0, 1}, {"src/b.h", 0, 2}};
  EXPECT_EQ(locations(hitsUnder(hits, "src/")), (std::vector<std::string>{"src/a.c:1#0", "src/b.h:2#0"}));
  EXPECT_EQ(locations(hitsUnder(hits, "*.md")), (std::vector<std::string>{"doc/a.md:1#0"}));
  EXPECT_TRUE(hitsUnder(hits, "nothing").empty());
}

}  // namespace
}  // namespace sorvik
