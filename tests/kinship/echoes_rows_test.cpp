// Rows and summary lines of `echoes`, from shape results built by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kinship/echoes_rows.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

// Stands for a structure distance that was not measured. Text rows print it as a placeholder and
// JSON rows print it as null.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The three labels differ from their paths, so the expected rows show that rows print labels. A
// Live source means the writer does no check on the files.
struct Fixture {
  Fixture() {
    scope.labels = labels;
    scope.paths = paths;
    scope.source = ScopeSource::Live;
  }
  // The constructor body fills the scope from these members, which their initializers have already
  // set by then.
  std::vector<std::string_view> labels = {"src/a.c#L10", "src/b.c#L3", "src/c.c#L7"};
  std::vector<std::string_view> paths = {"src/a.c", "src/b.c", "src/c.c"};
  ResolvedScope scope;
};

// Starts from the echoes defaults so each test changes only shape and channel. Copies, the default
// here, scores by distance, so a smaller score is better.
KinshipOptions optionsFor(EchoShape shape, std::uint8_t channel = channel::kCopies) {
  KinshipOptions o = echoesDefaults();
  o.shape = shape;
  o.channel = channel;
  return o;
}

// Writes the rows into a fresh string and returns the text. The tally is copied out only when the
// caller passes somewhere to put it.
std::string rows(const EchoesAnswer& answer, const KinshipOptions& o, const ResolvedScope& scope,
                 EchoRowTally* tally = nullptr) {
  std::string out;
  EchoRowTally t = writeEchoRows(out, answer, o, scope);
  if (tally) *tally = t;
  return out;
}

TEST(EchoRows, PairsAsTextAndJson) {
  Fixture f;
  std::vector<EdgeRow> pairs = {{0.3125, 0.8125, 0.5, 0, 1}, {0.0, 0.0, kNaN, 1, 2}};
  KinshipOptions twins = optionsFor(EchoShape::Pairs, channel::kTwins);
  EXPECT_EQ(rows({pairs, {}, {}}, twins, f.scope),
            "0.3125  (bytes 0.8125 \xC2\xB7 structure 0.5000)  src/a.c#L10  src/b.c#L3\n"
            "0.0000  (bytes 0.0000 \xC2\xB7 structure \xE2\x80\x94)  src/b.c#L3  src/c.c#L7\n");
  // JSON mode writes one object per line, with labels first, then the channel's score key, the two
  // distances and the grade name.
  twins.json = true;
  EXPECT_EQ(rows({pairs, {}, {}}, twins, f.scope),
            "{\"a\":\"src/a.c#L10\",\"b\":\"src/b.c#L3\",\"echo\":0.3125,\"bytes\":0.8125,\"structure\":0.5000,"
            "\"grade\":\"moderate\"}\n"
            "{\"a\":\"src/b.c#L3\",\"b\":\"src/c.c#L7\",\"echo\":0.0000,\"bytes\":0.0000,\"structure\":null,"
            "\"grade\":\"none\"}\n");
}

// With floor Strong, none of the distances 0.30, 0.40 and 0.60 passes, so all three are counted as
// withheld and nothing is written. Best still records 0.30, so withheld rows count toward best.
TEST(EchoRows, TopAndMinGrade) {
  Fixture f;
  std::vector<EdgeRow> pairs = {{0.30, 0.3, kNaN, 0, 1}, {0.40, 0.4, kNaN, 0, 2}, {0.60, 0.6, kNaN, 1, 2}};
  KinshipOptions o = optionsFor(EchoShape::Pairs);
  o.min_grade = Grade::Strong;
  EchoRowTally tally;
  EXPECT_EQ(rows({pairs, {}, {}}, o, f.scope, &tally), "");
  EXPECT_EQ(tally.written, 0u);
  EXPECT_EQ(tally.withheld, 3u);
  EXPECT_TRUE(tally.has_best);
  EXPECT_EQ(tally.best, 0.30);

  // A top of 2 writes two of the three rows. With top 0 nothing is written and has_best stays
  // false, so rows past the top cap do not count toward best.
  o.min_grade.reset();
  o.top = 2;
  rows({pairs, {}, {}}, o, f.scope, &tally);
  EXPECT_EQ(tally.written, 2u);
  o.top = 0;
  EXPECT_EQ(rows({pairs, {}, {}}, o, f.scope, &tally), "");
  EXPECT_FALSE(tally.has_best);
}

// EchoFamily fields are members, size, score, bytes, structure and repeated lines. The "~24L" part
// appears only when repeated lines is nonzero; the second family has 0 and shows none. Each member
// label follows on its own indented line.
TEST(EchoRows, FamiliesFullBriefAndJson) {
  Fixture f;
  std::vector<EchoFamily> families = {{{0, 1, 2}, 3, 0.2, 0.2, kNaN, 24}, {{1, 2}, 2, 0.0, 0.0, 0.0, 0}};
  KinshipOptions o = optionsFor(EchoShape::Families);
  EchoRowTally tally;
  EXPECT_EQ(rows({{}, families, {}}, o, f.scope, &tally),
            "3x  ~24L  distance=0.2000  [strong]\n  src/a.c#L10\n  src/b.c#L3\n  src/c.c#L7\n"
            "2x  distance=0.0000  [identical]\n  src/b.c#L3\n  src/c.c#L7\n");
  // Best is the closest score over all families written: 0.0 from the second family, not 0.2 from
  // the first.
  EXPECT_EQ(tally.best, 0.0);  // the closest family, not the first
  // Brief mode puts the first member and a count of the others on the header line.
  o.brief = true;
  EXPECT_EQ(rows({{}, families, {}}, o, f.scope),
            "3x  ~24L  distance=0.2000  [strong]  \xC2\xB7  src/a.c#L10  (+2 more)\n"
            "2x  distance=0.0000  [identical]  \xC2\xB7  src/b.c#L3  (+1 more)\n");
  // The span holds only the first family. Its JSON lists every member even with brief set.
  o.json = true;  // --brief does not shorten NDJSON
  EXPECT_EQ(rows({{}, {families.data(), 1}, {}}, o, f.scope),
            "{\"size\":3,\"repeated_lines\":24,\"distance\":0.2000,\"bytes\":0.2000,\"structure\":null,"
            "\"grade\":\"strong\",\"members\":[\"src/a.c#L10\",\"src/b.c#L3\",\"src/c.c#L7\"]}\n");
}

// NearestMiss fields are bytes, structure, unit, nearest and found. Even an Identical floor
// withholds no distinct row, and these rows set no best. When found is false, the nearest column
// holds the placeholder: in JSON it is a quoted string, not null.
TEST(EchoRows, DistinctNeverWithheldAndDashWithoutNearest) {
  Fixture f;
  std::vector<NearestMiss> distinct = {{0.9, 0.75, 0, 2, true}, {1.0, 1.0, 1, 0, false}};
  KinshipOptions o = optionsFor(EchoShape::Distinct);
  o.min_grade = Grade::Identical;
  EchoRowTally tally;
  EXPECT_EQ(rows({{}, {}, distinct}, o, f.scope, &tally),
            "src/a.c#L10\n  nearest miss  (bytes 0.9000 \xC2\xB7 structure 0.7500)  src/c.c#L7\n"
            "src/b.c#L3\n  nearest miss  (bytes 1.0000 \xC2\xB7 structure 1.0000)  \xE2\x80\x94\n");
  EXPECT_EQ(tally.written, 2u);
  EXPECT_EQ(tally.withheld, 0u);
  EXPECT_FALSE(tally.has_best);
  o.json = true;
  EXPECT_EQ(rows({{}, {}, {distinct.data() + 1, 1}}, o, f.scope),
            "{\"unit\":\"src/b.c#L3\",\"nearest\":\"\xE2\x80\x94\",\"bytes\":1.0000,\"structure\":1.0000}\n");
}

// Atlas scopes check again that each unit's path is a regular file. The pairs touching b.c (a
// directory) and gone.c (missing) are dropped before top is applied, so top 1 still writes the
// third pair, and best becomes 0.1.
TEST(EchoRows, AtlasRowsOfVanishedFilesAreSkipped) {
  testing::TempDir dir;
  dir.write("a.c", "int a;\n");
  dir.write("c.c", "int c;\n");
  dir.mkdir("b.c");  // not a regular file
  std::vector<std::string> paths = {dir.join("a.c"), dir.join("b.c"), dir.join("c.c"), dir.join("gone.c")};
  std::vector<std::string_view> views(paths.begin(), paths.end());
  ResolvedScope scope;
  scope.labels = views;
  scope.paths = views;
  scope.source = ScopeSource::Atlas;
  std::vector<EdgeRow> pairs = {{0.0, 0.0, kNaN, 0, 1}, {0.0, 0.0, kNaN, 2, 3}, {0.1, 0.1, kNaN, 0, 2}};
  KinshipOptions o = optionsFor(EchoShape::Pairs);
  o.top = 1;
  EchoRowTally tally;
  EXPECT_EQ(rows({pairs, {}, {}}, o, scope, &tally),
            "0.1000  (bytes 0.1000 \xC2\xB7 structure \xE2\x80\x94)  " + paths[0] + "  " + paths[2] + "\n");
  EXPECT_EQ(tally.best, 0.1);
  // A Live scope checks nothing, so all three pairs are written, including the ones with a missing
  // file and a directory.
  scope.source = ScopeSource::Live;  // read this run: no check
  o.top = 50;
  rows({pairs, {}, {}}, o, scope, &tally);
  EXPECT_EQ(tally.written, 3u);
}

// Fields in order: unit count, unit kind, source, refreshed count, candidates, edges, rows, shape,
// milliseconds. 57.4 ms prints as 57. The channel name and the floor are not in the summary; the
// JSON line gets them as separate arguments.
TEST(EchoRows, SummaryLines) {
  EchoesSummary s{1204, "file", "atlas", 3, 1187, 42, 42, "pairs", 57.4};
  EXPECT_EQ(echoesSummaryText(s),
            "echoes: 1204 file(s) (atlas, 3 refreshed) \xC2\xB7 1187 candidate(s) \xC2\xB7 42 edge(s) \xC2\xB7 42 "
            "pairs \xC2\xB7 57 ms\n");
  EXPECT_EQ(echoesSummaryJson(s, "twins", 0.15),
            "{\"verb\":\"echoes\",\"unit\":\"file\",\"units\":1204,\"source\":\"atlas\",\"refreshed\":3,"
            "\"channel\":\"twins\",\"shape\":\"pairs\",\"candidates\":1187,\"edges\":42,\"rows\":42,"
            "\"floor\":0.15,\"ms\":57}\n");
}

}  // namespace
}  // namespace sorvik
