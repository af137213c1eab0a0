#include "artifacts/hit_spans.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace sorvik {
namespace {

struct Lines {
  std::uint32_t first, last;
  bool operator==(const Lines&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Lines& lines) { return out << lines.first << "-" << lines.last; }

// Lines of the spans around every line that holds "HIT".
std::vector<Lines> spansOf(std::string_view text, UnitKind unit, std::uint64_t context) {
  HitSpanList list;
  collectHitSpans(text, 0, unit, context,
                  [](std::string_view line) { return line.find("HIT") != std::string_view::npos; }, list);
  std::vector<Lines> out;
  for (const HitSpan& span : list.take()) {
    EXPECT_LE(span.end, text.size());
    out.push_back({span.first_line, span.last_line});
  }
  return out;
}

// `n` lines, "HIT" on the given 1-based lines.
std::string linesWithHits(int n, const std::set<int>& hits, bool final_newline = true) {
  std::string text;
  for (int i = 1; i <= n; ++i) {
    text += hits.count(i) != 0 ? "x = HIT;" : "x = 0;";
    if (i < n || final_newline) text += '\n';
  }
  return text;
}

TEST(HitSpans, MatchWindows) {
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t context;
    std::vector<Lines> spans;
  };
  const std::vector<Case> cases = {
      {"six lines apart, overlapping windows merge", linesWithHits(30, {10, 16}), 3, {{7, 19}}},
      {"eight lines apart, two windows", linesWithHits(30, {10, 18}), 3, {{7, 13}, {15, 21}}},
      {"seven lines apart, windows that touch stay apart", linesWithHits(30, {10, 17}), 3, {{7, 13}, {14, 20}}},
      {"-C 0 on adjacent lines: two touching windows", linesWithHits(5, {2, 3}), 0, {{2, 2}, {3, 3}}},
      {"windows stop at the text's ends", linesWithHits(4, {1, 4}), 3, {{1, 4}}},
      {"a hit on a last line without a newline", linesWithHits(3, {3}, false), 1, {{2, 3}}},
      {"a huge -C covers the file once", linesWithHits(5, {2, 4}), ~std::uint64_t{0}, {{1, 5}}},
      {"comment-like lines are never hits",
       "// HIT\n  # HIT\n\t/* HIT */\n * HIT\n\\\\ HIT\nint HIT;\n", 0, {{6, 6}}},
  };
  for (const Case& c : cases) EXPECT_EQ(spansOf(c.text, UnitKind::Match, c.context), c.spans) << c.name;

  // The last byte of the window ends the text.
  const std::string text = linesWithHits(3, {3}, false);
  HitSpanList list;
  collectHitSpans(text, 0, UnitKind::Match, 0, [](std::string_view l) { return l.find("HIT") != l.npos; }, list);
  EXPECT_EQ(list.take().at(0).end, text.size());
}

TEST(HitSpans, FunctionUnits) {
  const std::string text =
      "int top = HIT;\n"           // 1: file level, no unit
      "int outer(int a,\n"         // 2
      "          int b) {\n"       // 3
      "  HIT(a);\n"                // 4
      "  auto f = [](int c) {\n"   // 5: not a function header ('=' before the parenthesis)
      "    return HIT(c);\n"       // 6
      "  };\n"                     // 7
      "  HIT(b);\n"                // 8
      "}\n"                        // 9
      "void inner_only() {\n"      // 10
      "  int z = HIT;\n"           // 11
      "}\n";                       // 12
  EXPECT_EQ(spansOf(text, UnitKind::Function, 3), (std::vector<Lines>{{2, 9}, {10, 12}}));
}

// Growth that reaches several kept spans merges all of them into the
// earliest, so no two spans of a file overlap.
TEST(HitSpans, AGrownSpanSwallowsEveryOverlap) {
  HitSpanList list;
  list.beginFile(0);
  list.record({10, 20, 10, 0, 2, 2});
  list.record({30, 40, 30, 0, 4, 4});
  list.record({40, 50, 40, 0, 5, 5});  // touches: stays apart
  list.record({10, 20, 15, 0, 2, 2});  // a repeat: nothing changes
  list.record({15, 35, 15, 0, 2, 4});  // overlaps the first two
  list.beginFile(1);
  list.record({0, 100, 0, 1, 1, 9});  // another file never merges
  const std::vector<HitSpan> spans = list.take();
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[0], (HitSpan{10, 40, 10, 0, 2, 4}));
  EXPECT_EQ(spans[1], (HitSpan{40, 50, 40, 0, 5, 5}));
  EXPECT_EQ(spans[2], (HitSpan{0, 100, 0, 1, 1, 9}));

  list.beginFile(0);
  list.record({50, 60, 50, 0, 6, 6});
  list.record({10, 20, 10, 0, 2, 2});
  list.record({30, 40, 30, 0, 4, 4});
  list.record({0, 100, 0, 0, 1, 9});
  const std::vector<HitSpan> swallowed = list.take();
  ASSERT_EQ(swallowed.size(), 1u);
  EXPECT_EQ(swallowed[0], (HitSpan{0, 100, 50, 0, 1, 9}));
}

TEST(HitSpans, ManyHitsInALargeFile) {
  // 100,000 matching lines in one 4 MiB function and as windows: each hit
  // costs a lookup, never a scan from the file's start.
  std::string text = "void f() {\n";
  while (text.size() < (4u << 20) - 64) text += "  HIT(x); /* padding padding */ y();\n";
  text += "}\n";
  EXPECT_EQ(spansOf(text, UnitKind::Function, 3).size(), 1u);
  EXPECT_EQ(spansOf(text, UnitKind::Match, 3).size(), 1u);
  std::set<int> every_third;
  for (int i = 1; i <= 200'000; i += 3) every_third.insert(i);
  EXPECT_EQ(spansOf(linesWithHits(200'000, every_third), UnitKind::Match, 0).size(), every_third.size());
}

}  // namespace
}  // namespace sorvik
