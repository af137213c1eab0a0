// Scoring one probe against a scope: channel scores, ranking, the probe's
// own file left out however it was spelled, and the row and summary texts.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "kinship/channels.h"
#include "kinship/probe_scoring.h"
#include "support/scoped_cwd.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::ScopedCwd;
using testing::TempDir;

// The first value is passed through for copies, and the second for shapes. Twins negates the first
// value. Any takes the smaller of the two and skips a NaN side. A NaN on the side a channel reads
// gives NaN, and recall gives NaN here even for real inputs.
TEST(ProbeScoring, ChannelScores) {
  EXPECT_EQ(channelScore(channel::kCopies, 0.25, 0.5), 0.25);
  EXPECT_EQ(channelScore(channel::kShapes, 0.25, 0.5), 0.5);
  EXPECT_EQ(channelScore(channel::kTwins, 0.25, 0.5), -0.25);
  EXPECT_EQ(channelScore(channel::kAny, 0.25, 0.5), 0.25);
  EXPECT_EQ(channelScore(channel::kAny, 0.5, 0.25), 0.25);
  EXPECT_EQ(channelScore(channel::kAny, NAN, 0.25), 0.25);
  EXPECT_EQ(channelScore(channel::kAny, 0.5, NAN), 0.5);
  EXPECT_TRUE(std::isnan(channelScore(channel::kShapes, 0.5, NAN)));
  EXPECT_TRUE(std::isnan(channelScore(channel::kTwins, NAN, 0.1)));
  EXPECT_TRUE(std::isnan(channelScore(channel::kRecall, 0.1, 0.1)));
}

// Copies puts the lowest score first, and twins reverses only the score order. Ties stay in
// ascending label bytes either way, so unit 2 "src/a.c" leads the 0.5 tie in both orders.
TEST(ProbeScoring, RanksByDirectionThenLabelBytes) {
  std::vector<std::string_view> labels{"src/b.c", "src/a.c2", "src/a.c", "z.c", "\xC3\xA9.c"};
  std::vector<ScoredUnit> scored{{0.5, 0}, {0.5, 1}, {0.5, 2}, {0.1, 3}, {0.5, 4}};
  sortScoredUnits(scored, channel::kCopies, labels);
  std::vector<std::uint32_t> order;
  for (const ScoredUnit& s : scored) order.push_back(s.unit);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{3, 2, 1, 0, 4}));  // high bytes after ASCII
  sortScoredUnits(scored, channel::kTwins, labels);
  EXPECT_EQ(scored.front().unit, 2u);
  EXPECT_EQ(scored.back().unit, 3u);
}

// The working directory is set to the tree so that relative, dotted, doubled-slash, absolute and
// ".." spellings all reach the same file. A file with the same name elsewhere, a sibling and a
// path that does not exist never match.
TEST(ProbeScoring, TheProbeFileIsKnownUnderAnySpelling) {
  TempDir dir;
  dir.write("src/a.c", "int a;\n");
  dir.write("other/a.c", "int a;\n");
  dir.write("src/b.c", "int a;\n");
  ScopedCwd cwd(dir.path());
  for (const std::string& probe :
       std::vector<std::string>{"src/a.c", "./src/a.c", "src//a.c", dir.join("src/a.c"), "other/../src/a.c"}) {
    ProbeFileMatcher self(std::string_view{probe});
    EXPECT_TRUE(self.isProbeFile("src/a.c")) << probe;
    EXPECT_TRUE(self.isProbeFile("./src/a.c")) << probe;
    EXPECT_TRUE(self.isProbeFile(dir.join("src/a.c"))) << probe;
    EXPECT_FALSE(self.isProbeFile("other/a.c")) << probe;  // same name, another file
    EXPECT_FALSE(self.isProbeFile("src/b.c")) << probe;
    EXPECT_FALSE(self.isProbeFile("src/gone.c")) << probe;
  }
  // Without a probe path nothing is the probe file.
  ProbeFileMatcher none(std::nullopt);
  EXPECT_FALSE(none.isProbeFile("src/a.c"));
}

// A scope of three file units with the probe's own file among them.
TEST(ProbeScoring, ScoresAdmittedUnitsWithoutTheProbe) {
  TempDir dir;
  dir.write("a.c", "x");
  ScopedCwd cwd(dir.path());
  // Fills a sketch's values in order and sets its count to match.
  auto sketchOf = [](std::initializer_list<std::uint64_t> values) {
    ByteSketch s;
    for (std::uint64_t v : values) s.values[s.count++] = v;
    return s;
  };
  // Unit 0 names the probe's file as "./a.c", while the probe says "a.c". Unit 3 has the probe's
  // sketch but will not be admitted.
  std::vector<std::string_view> labels{"./a.c", "b.c", "c.c", "d.c"};
  std::vector<ByteSketch> sketches{sketchOf({1, 2, 3, 4}), sketchOf({1, 2, 3, 4}), sketchOf({1, 2, 9, 10}),
                                   sketchOf({1, 2, 3, 4})};
  ResolvedScope scope;
  scope.labels = labels;
  scope.paths = labels;
  scope.sketches = sketches;
  SimilarProbe probe;
  probe.path = "a.c";
  probe.sketch = sketches[0];
  // Per-unit admission mask; the 0 leaves out unit 3.
  std::vector<std::uint8_t> keep{1, 1, 1, 0};
  // Unit 0 is dropped as the probe's own file and unit 3 by the mask. The identical unit 1 scores
  // 0.0. Unit 2, sharing two of its four values, scores 0.5, and lower distances come first.
  auto scored = scoreProbe(probe, scope, keep, channel::kCopies);
  ASSERT_EQ(scored.size(), 2u);
  EXPECT_EQ(scored[0].unit, 1u);
  EXPECT_EQ(scored[0].score, 0.0);
  EXPECT_EQ(scored[1].unit, 2u);
  EXPECT_EQ(scored[1].score, 0.5);
  // No silhouettes: nothing scores on shapes.
  EXPECT_TRUE(scoreProbe(probe, scope, keep, channel::kShapes).empty());
  // A snippet has no file to leave out.
  probe.path.reset();
  // Without a path nothing is left out as the probe's own, so units 0 to 2 remain.
  EXPECT_EQ(scoreProbe(probe, scope, keep, channel::kCopies).size(), 3u);
}

TEST(ProbeScoring, FunctionProbeSkipsOnlyItsOwnFunction) {
  TempDir dir;
  dir.write("a.c", "x");
  ScopedCwd cwd(dir.path());
  std::vector<std::string_view> paths{"a.c", "a.c", "b.c"};
  std::vector<std::string_view> labels{"a.c#L1", "a.c#L9", "b.c#L1"};
  std::vector<FragmentRange> ranges{{0, 1, 1, 8}, {1, 2, 9, 20}, {0, 1, 1, 8}};
  std::vector<std::uint32_t> lines{8, 12, 8};
  std::vector<Silhouette> silhouettes(3);
  ResolvedScope scope;
  scope.labels = labels;
  scope.paths = paths;
  scope.ranges = ranges;
  scope.line_counts = lines;
  scope.silhouettes = silhouettes;
  SimilarProbe probe;
  probe.path = "./a.c";
  probe.line = 1;
  probe.is_function = true;
  std::vector<std::uint8_t> keep(3, 1);
  auto scored = scoreProbe(probe, scope, keep, channel::kShapes);
  ASSERT_EQ(scored.size(), 2u);
  EXPECT_EQ(scored[0].unit, 1u);
  EXPECT_EQ(scored[1].unit, 2u);
}

// The probe is held to the floors every unit of the population is held to:
// what the channel compares must have the sample, and --min-mass replaces both.
TEST(ProbeScoring, ProbeUnderTheChannelsMassFloorFallsShort) {
  // Each expected shortfall is a silhouette flag, then the count, then the floor.
  struct Case {
    std::uint8_t channel;
    std::uint16_t sketch;
    std::uint16_t silhouette;
    std::optional<std::uint64_t> min_mass;
    std::vector<MassShortfall> expected;
  };
  // Without min_mass, silhouettes need 8 and sketches 16. Twins checks both and lists the
  // silhouette first, and recall checks neither. A min_mass replaces both floors, so 5 meets 5 and
  // 3 falls short of 4.
  const Case cases[] = {
      {channel::kShapes, 128, 5, std::nullopt, {{true, 5, 8}}},
      {channel::kShapes, 0, 8, std::nullopt, {}},  // bytes are not compared
      {channel::kCopies, 15, 0, std::nullopt, {{false, 15, 16}}},
      {channel::kCopies, 16, 0, std::nullopt, {}},
      {channel::kTwins, 2, 5, std::nullopt, {{true, 5, 8}, {false, 2, 16}}},
      {channel::kAny, 20, 7, std::nullopt, {{true, 7, 8}}},
      {channel::kAny, 15, 200, std::nullopt, {{false, 15, 16}}},
      {channel::kRecall, 0, 0, std::nullopt, {}},
      {channel::kShapes, 0, 5, 5, {}},
      {channel::kCopies, 3, 0, 4, {{false, 3, 4}}},
      {channel::kTwins, 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SimilarProbe probe;
    probe.sketch.count = c.sketch;
    probe.silhouette.count = c.silhouette;
    const std::vector<MassShortfall> got = probeMassShortfalls(probe, c.channel, c.min_mass);
    ASSERT_EQ(got.size(), c.expected.size()) << int(c.channel) << " " << c.sketch << " " << c.silhouette;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].silhouette, c.expected[i].silhouette);
      EXPECT_EQ(got[i].count, c.expected[i].count);
      EXPECT_EQ(got[i].floor, c.expected[i].floor);
    }
  }
}

// JSON rows print four decimals under "distance" for copies and "echo" for twins, where scores are
// negative. 0.1875 grades strong and -0.125 grades none. The plain row is just the score, two
// spaces and the label.
TEST(ProbeScoring, RowsAndSummaries) {
  std::string out;
  appendKinshipRow(out, "src/util.c", 0.1875, channel::kCopies, true);
  appendKinshipRow(out, "a\"b.c", -0.125, channel::kTwins, true);
  appendKinshipRow(out, "src/util.c", 0.1875, channel::kCopies, false);
  EXPECT_EQ(out,
            "{\"unit\":\"src/util.c\",\"distance\":0.1875,\"grade\":\"strong\",\"channel\":\"copies\"}\n"
            "{\"unit\":\"a\\\"b.c\",\"echo\":-0.1250,\"grade\":\"none\",\"channel\":\"twins\"}\n"
            "0.1875  src/util.c\n");

  // Fields in order: probe, unit kind, units, source, refreshed, channel, scored and ms; 41.4 ms
  // prints as 41.
  KinshipSummary s{"src/a.c", UnitKind::File, 1204, ScopeSource::Atlas, 3, channel::kCopies, 1203, 41.4};
  EXPECT_EQ(kinshipSummaryText(s),
            "similar: 1204 file(s) (atlas, 3 refreshed) \xC2\xB7 as copies \xC2\xB7 1203 scored \xC2\xB7 41 ms\n");
  s.unit = UnitKind::Function;
  s.source = ScopeSource::Index;
  s.channel = channel::kShapes;
  // The JSON form also names the metric, which for shapes is structure.
  EXPECT_EQ(kinshipSummaryJson(s),
            "{\"verb\":\"similar\",\"probe\":\"src/a.c\",\"unit\":\"function\",\"units\":1204,\"source\":\"index\","
            "\"refreshed\":3,\"channel\":\"shapes\",\"metric\":\"structure\",\"scored\":1203,\"ms\":41}\n");
}

}  // namespace
}  // namespace sorvik
