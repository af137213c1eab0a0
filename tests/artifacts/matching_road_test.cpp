/*
 * Checks resolveScope with matching patterns over a small tree of a C file, a Python file and a
 * text file. It resolves that tree as whole files, as functions and as context windows around
 * matching lines. The fixture writes the tree once per test, and resolve() builds a request over
 * it with three patterns: one matching only m.py, one matching both code files and one matching
 * nothing. Each result's labels, pattern masks, line counts, texts and ranges are compared unit by
 * unit.
 */
#include "artifacts/matching_road.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::TempDir;

class MatchingScopeUnits : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.write("d/a.c",
                "int top = 1;\n"
                "int add(int a,\n"
                "        int b) {\n"
                "  return hit(a) + hit(b);\n"
                "}\n"
                "// hit in a comment\n"
                "int x = hit(0);\n");
    tree_.write("d/m.py",
                "class A:\n"
                "    @cache\n"
                "    def m(self):\n"
                "        other()\n"
                "        hit()\n"
                "    y = 2\n");
    tree_.write("d/none.txt", "nothing here\n");
    root_ = tree_.path() + "/d";
  }

  ResolvedScope resolve(UnitKind unit, std::uint64_t context) {
    // The view lives in the fixture so request.roots, a span over it, still points at live memory
    // during resolveScope.
    root_view_ = root_;
    ScopeRequest request;
    request.roots = {&root_view_, 1};
    request.unit = unit;
    MatchingSpec& spec = request.matching.emplace();
    // "absent" matches nowhere, so bit 2 is never set. a.c matches only "hit\\(" (0b010), and m.py
    // matches "other" and "hit\\(" (0b011).
    spec.patterns = {"other", "hit\\(", "absent"};
    spec.context_lines = context;
    auto scope = resolveScope(request);
    EXPECT_TRUE(scope.ok()) << errorName(scope.error());
    return std::move(*scope);
  }

  // Labels relative to the root.
  std::vector<std::string> labels(const ResolvedScope& scope) const {
    std::vector<std::string> out;
    // Labels are the root, a '/', then the rest, so the root's length plus one is skipped.
    for (std::string_view label : scope.labels) out.emplace_back(label.substr(root_.size() + 1));
    return out;
  }

  TempDir tree_;
  std::string root_;
  std::string_view root_view_;
};

TEST_F(MatchingScopeUnits, FilesFunctionsAndWindows) {
  const ResolvedScope files = resolve(UnitKind::File, 3);
  EXPECT_EQ(files.source, ScopeSource::Matched);
  // Population counts all three files walked, though only two are kept.
  EXPECT_EQ(files.population, 3u);
  EXPECT_EQ(labels(files), (std::vector<std::string>{"a.c", "m.py"}));
  EXPECT_EQ(std::vector<std::uint64_t>(files.pattern_masks.begin(), files.pattern_masks.end()),
            (std::vector<std::uint64_t>{0b010, 0b011}));
  EXPECT_EQ(std::vector<std::uint32_t>(files.line_counts.begin(), files.line_counts.end()),
            (std::vector<std::uint32_t>{8, 7}));
  EXPECT_EQ(files.sketches.size(), 2u);

  // The file-level hit of a.c gives no function; the method starts at its
  // decorator; every unit carries its file's mask.
  const ResolvedScope functions = resolve(UnitKind::Function, 3);
  EXPECT_EQ(labels(functions), (std::vector<std::string>{"a.c#L2", "m.py#L2"}));
  EXPECT_EQ(std::vector<std::uint64_t>(functions.pattern_masks.begin(), functions.pattern_masks.end()),
            (std::vector<std::uint64_t>{0b010, 0b011}));
  EXPECT_EQ(functions.texts[0], "int add(int a,\n        int b) {\n  return hit(a) + hit(b);\n}\n");
  EXPECT_EQ(functions.ranges[1].last_line, 5u);
  EXPECT_EQ(std::vector<std::uint32_t>(functions.line_counts.begin(), functions.line_counts.end()),
            (std::vector<std::uint32_t>{4, 4}));
  EXPECT_EQ(functions.silhouettes.size(), 2u);

  // Windows: lines 4 and 7 of a.c with one line around each touch, not
  // merge; m.py's two adjacent hits share one window.
  const ResolvedScope windows = resolve(UnitKind::Match, 1);
  EXPECT_EQ(labels(windows), (std::vector<std::string>{"a.c#L3", "a.c#L6", "m.py#L3"}));
  EXPECT_EQ(windows.texts[1], "// hit in a comment\nint x = hit(0);\n");
  EXPECT_EQ(windows.ranges[2].last_line, 6u);
}

}  // namespace
}  // namespace sorvik
