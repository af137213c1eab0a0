/*
 * Tests the three admission gates: a scope filter deciding whether a path is admitted, the check
 * that a label names a generated file, and per-unit admission over parallel tables of labels, line
 * counts, byte sketches and silhouettes. The two helpers build sketches and silhouettes of a
 * chosen size so the mass and silhouette floors can be tested against known counts.
 */
#include "corpus/admission.h"

#include <gtest/gtest.h>

#include "corpus/file_class.h"

namespace sorvik {
namespace {

// Fills the first `count` slots with 1..count and records the count, so sketchOf(5) holds
// 1,2,3,4,5 with count 5; `count` must fit the values array.
ByteSketch sketchOf(std::uint16_t count) {
  ByteSketch s;
  for (std::uint16_t i = 0; i < count; ++i) s.values[i] = i + 1;
  s.count = count;
  return s;
}

Silhouette silhouetteOf(std::uint16_t count) {
  Silhouette s;
  for (std::uint16_t i = 0; i < count; ++i) s.values[i] = i + 1;
  s.count = count;
  return s;
}

// An empty filter admits every path. `under_paths` matches whole path components, so "src" admits
// "src" and "src/a.c" but not "srcx/a.c". Globs pass in three stages: exclude, then include, then
// select.
TEST(AdmitPath, FiltersInOrder) {
  ScopeFilter none;
  EXPECT_TRUE(admitPath(none, "anything/at/all.c"));

  ScopeFilter under;
  under.under_paths = {"src", "lib/"};
  EXPECT_TRUE(admitPath(under, "src/a.c"));
  EXPECT_TRUE(admitPath(under, "src"));
  EXPECT_FALSE(admitPath(under, "srcx/a.c"));
  // "." stands for every path, not for a directory literally named ".".
  ScopeFilter everything;
  everything.under_paths = {"."};
  EXPECT_TRUE(admitPath(everything, "x/y"));

  ScopeFilter globs;
  globs.exclude_globs.emplace_back("vendor/");
  globs.include_globs.emplace_back("*.c");
  globs.include_globs.emplace_back("*.h");
  globs.select_globs.emplace_back("src/*");
  EXPECT_TRUE(admitPath(globs, "src/a.c"));
  EXPECT_FALSE(admitPath(globs, "src/a.rs"));       // no include glob
  EXPECT_FALSE(admitPath(globs, "lib/a.c"));        // no select glob
  EXPECT_FALSE(admitPath(globs, "vendor/src/a.c")); // excluded first

  // Data is in both class sets and the exclude set wins, so x.json is refused while main.go, in
  // Code, passes.
  ScopeFilter classes;
  classes.include_classes = fileClassBit(FileClass::Code) | fileClassBit(FileClass::Data);
  classes.exclude_classes = fileClassBit(FileClass::Data);
  EXPECT_TRUE(admitPath(classes, "main.go"));
  EXPECT_FALSE(admitPath(classes, "README.md"));
  EXPECT_FALSE(admitPath(classes, "x.json"));
}

// Only the final file name counts. A "#L..." suffix is cut at its last "#L", so "x#L1.gen.go#L5"
// is judged by "x#L1.gen.go" and "x.go#Lgen.go" by "x.go". Backslashes separate components,
// trailing separators are dropped, and case matters: ".designer.cs" is generated but
// ".Designer.cs" is not.
TEST(GeneratedLabel, MarksInTheFileName) {
  const std::pair<std::string_view, bool> cases[] = {
      {"api_pb2.py", true},           {"app.min.js", true},
      {"schema.sql.go", true},        {"Form1.Designer.cs", false},
      {"Form1.designer.cs", true},    {"x.gen.go#L12", true},
      {"src/x.gen.go#L12", true},     {"a.gen.d/x.go", false},  // the directory does not count
      {"dir\\msg.pb.h", true},        {"x.g.dart/", true},      // trailing separators ignored
      {"model.freezed.dart", true},   {"svc_connect.ts", true},
      {"gen.go", false},              {"x.go#Lgen.go", false},   // the label's tail is no path
      {"api.connect.swift", true},    {"types_generated.rs", true},
      {"plain.c", false},             {"x#L1.gen.go#L5", true},
  };
  for (const auto& [label, generated] : cases)
    EXPECT_EQ(isGeneratedLabel(label), generated) << label;
}

TEST(AdmitUnits, LinesGeneratedAndMassFloors) {
  const std::string_view labels[] = {"a.c#L1", "b.c#L9", "c.gen.go#L3", "d.c", "e.c"};
  const std::uint32_t lines[] = {4, 5, 50, 80};  // e.c has no line count
  const ByteSketch sketches[] = {sketchOf(20), sketchOf(20), sketchOf(20), sketchOf(5)};
  const Silhouette silhouettes[] = {silhouetteOf(8), silhouetteOf(7), silhouetteOf(9)};
  UnitTables units{labels, lines, sketches, silhouettes};

  UnitAdmissionSettings copies;
  copies.min_lines = 5;
  EXPECT_EQ(admitUnits(units, copies), (std::vector<std::uint8_t>{0, 1, 0, 0, 0}));

  copies.include_generated = true;
  copies.min_mass = 4;  // replaces the floor of 16: d.c's sketch of 5 passes
  EXPECT_EQ(admitUnits(units, copies), (std::vector<std::uint8_t>{0, 1, 1, 1, 0}));

  UnitAdmissionSettings shapes;
  shapes.channel = 2;
  shapes.include_generated = true;
  // Silhouette floor 8: b.c has 7; d.c and e.c have no silhouette and pass.
  EXPECT_EQ(admitUnits(units, shapes), (std::vector<std::uint8_t>{1, 0, 1, 1, 1}));

  UnitAdmissionSettings both = shapes;
  for (std::uint8_t channel : {1, 3}) {
    both.channel = channel;
    EXPECT_EQ(admitUnits(units, both), (std::vector<std::uint8_t>{1, 0, 1, 0, 1}));
  }
  UnitAdmissionSettings recall = shapes;
  recall.channel = 4;
  EXPECT_EQ(admitUnits(units, recall), (std::vector<std::uint8_t>{1, 1, 1, 1, 1}));
  recall.channel = 9;  // unknown codes test the silhouette alone
  EXPECT_EQ(admitUnits(units, recall), admitUnits(units, shapes));

  // Empty tables give an empty result, not an error.
  EXPECT_TRUE(admitUnits(UnitTables{}, copies).empty());
}

}  // namespace
}  // namespace sorvik
