// `similar` on bare text, end to end: the live road over the loaded corpus
// and the warm road over a generation written by the test writer.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/mask_times.h"
#include "support/run_sorvik.h"
#include "support/temp_dir.h"
#include "support/voka_writer.h"

namespace sorvik {
namespace {

using testing::maskTimes;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;

// Collects the value of every "unit" key, in the order the rows appear, by finding each {"unit":"
// opener and taking the text up to the next quote. For example, {"unit":"f.txt","gain":0.7783}
// yields "f.txt". Each search restarts one past the last hit, so no row is counted twice, and
// output with no rows gives an empty vector.
std::vector<std::string> unitsOf(const std::string& json_rows) {
  std::vector<std::string> units;
  const std::string key = "{\"unit\":\"";
  for (std::size_t at = json_rows.find(key); at != std::string::npos; at = json_rows.find(key, at + 1)) {
    const std::size_t begin = at + key.size();
    units.push_back(json_rows.substr(begin, json_rows.find('"', begin) - begin));
  }
  return units;
}

// Builds n random decimal digits as filler that shares nothing with the probes. The caller seeds
// the generator, so every run writes the same corpus.
std::string digits(std::mt19937& rng, std::size_t n) {
  std::string out(n, '0');
  for (char& c : out) c = static_cast<char>('0' + rng() % 10);
  return out;
}

// Gives each test its own project and home directory, so no state passes between tests or runs.
struct RecallProject {
  TempDir project;
  TempDir home;

  // The project gets a .voka directory before any run.
  RecallProject() { project.mkdir(".voka"); }

  // The verb name goes first in the argument list. The run uses project as its working directory
  // and home as its home. args is taken by value, so the caller's vector is left unchanged.
  RunResult similar(std::vector<std::string> args) const {
    args.insert(args.begin(), "similar");
    return testing::runSorvik(args, RunOptions{project.path(), home.path(), {}, ""});
  }

  // Records a warm generation over the given roots, or over the whole project by default. Files
  // changed after this call are the ones the warm road has to refresh.
  void writeWarm(std::vector<std::string> roots = {"."}) const {
    testing::writeWarmTree(project.path(), std::move(roots));
  }
};

// The two roads print different summaries: the warm one counts candidates, and the live one times
// its index step. RoadChoiceFallsBackToLive expects exactly one of these marks in each run.
bool isWarmSummary(const std::string& err) { return err.find(" candidate(s) \xC2\xB7 ") != std::string::npos; }
bool isCorpusSummary(const std::string& err) { return err.find(" \xC2\xB7 index ") != std::string::npos; }

// Of the two files, only f.txt holds the probe, so exactly one row is expected. maskTimes turns
// timings into T, so the whole summary can be compared exactly, in both text and JSON form.
TEST(RecallVerb, OneFileHoldingTheProbe) {
  RecallProject p;
  p.project.write("f.txt", "xyzzy\n");
  p.project.write("other.txt", "nothing to see here\n");

  RunResult text = p.similar({"xyzzy"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, "0.7783  f.txt\n");
  EXPECT_EQ(maskTimes(text.err),
            "similar: 2 files indexed \xC2\xB7 1 hit(s) \xC2\xB7 recall \xC2\xB7 index T ms \xC2\xB7 query T ms\n");

  RunResult json = p.similar({"xyzzy", "--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\"unit\":\"f.txt\",\"gain\":0.7783,\"grade\":\"strong\",\"cost_bits\":10.0,"
            "\"bits_saved\":45.0,\"factors\":1,\"literals\":0}\n");
  EXPECT_EQ(maskTimes(json.err),
            "{\"verb\":\"similar\",\"probe\":\"xyzzy\",\"channel\":\"recall\",\"indexed_files\":2,"
            "\"hits\":1,\"index_ms\":T,\"query_ms\":T}\n");
}

TEST(RecallVerb, NoRowWrittenExitsOne) {
  RecallProject p;
  p.project.write("f.txt", "xyzzy\n");
  struct Case {
    std::vector<std::string> args;
    std::string headline;
  } cases[] = {
      {{"xyzzy", "--top", "0"}, "sorvik: no source for 'xyzzy' \xC2\xB7 1 scored\n"},
      {{"xyzzy", "--min-grade", "identical"},
       "sorvik: no source for 'xyzzy' \xC2\xB7 best 0.7783 (strong) \xC2\xB7 1 scored \xC2\xB7 1 withheld\n"},
  };
  // Both cases score f.txt but print no row. --top 0 keeps no rows, and --min-grade identical
  // withholds the strong 0.7783 row. Each run should exit 1 with empty stdout, and the two
  // headlines differ.
  for (const Case& c : cases) {
    RunResult r = p.similar(c.args);
    EXPECT_EQ(r.status, 1) << c.args[1];
    EXPECT_EQ(r.out, "");
    const std::string err = maskTimes(r.err);
    // rfind at position 0 tests for a prefix: the summary still comes first, reporting 0 hits.
    EXPECT_EQ(err.rfind("similar: 1 files indexed \xC2\xB7 0 hit(s) \xC2\xB7 recall \xC2\xB7 index T ms", 0), 0u) << err;
    EXPECT_NE(err.find(c.headline), std::string::npos) << err;
  }
}

// A passage of code, a file holding all of it, one holding half, one a
// quarter, and unrelated files around them.
struct RankingFixture {
  // All eight generated lines, in order.
  std::string passage;
  // The passage with one function name changed, so that no file holds the probe exactly.
  std::string probe;
};

// engine.c holds all eight lines, partial.c the first four, and quarter.c the first two. Eleven
// more files hold only digits. The expected ranking follows how much of the passage each file
// holds.
RankingFixture writeRankingCorpus(const TempDir& project) {
  std::vector<std::string> lines;
  for (int i = 0; i < 8; ++i) {
    const std::string n = std::to_string(i);
    // 7 * i + 3 gives each line its own constant; for example, i = 4 gives 31.
    lines.push_back("static int compute_widget_" + n + "(int alpha_" + n + ") { return alpha_" + n + " * " +
                    std::to_string(7 * i + 3) + " + offset_table[" + n + "]; }\n");
  }
  std::string passage, half, quarter;
  for (int i = 0; i < 8; ++i) {
    passage += lines[i];
    if (i < 4) half += lines[i];
    if (i < 2) quarter += lines[i];
  }
  std::mt19937 rng(21);
  project.write("src/engine.c", digits(rng, 900) + "\n" + passage + digits(rng, 700) + "\n");
  project.write("src/partial.c", digits(rng, 300) + "\n" + half + digits(rng, 300) + "\n");
  project.write("lib/quarter.c", quarter + digits(rng, 500) + "\n");
  project.write("lib/notes.txt", digits(rng, 400) + "\n");
  for (int i = 0; i < 10; ++i) project.write("misc/file" + std::to_string(i) + ".txt", digits(rng, 2000) + "\n");

  RankingFixture fixture{passage, passage};
  const std::size_t at = fixture.probe.find("compute_widget_4");
  // "compute_widget_4" is 16 characters, and its replacement has the same length.
  fixture.probe.replace(at, 16, "compute_gadget_4");
  return fixture;
}

// The JSON summary names the road. "index_ms" marks the live road and "candidates" marks the warm
// one, so each run's road is checked before its first three units are compared.
TEST(RecallVerb, WarmRoadRanksTheSameTopFilesAsTheLiveRoad) {
  RecallProject p;
  const RankingFixture fixture = writeRankingCorpus(p.project);

  RunResult live = p.similar({fixture.probe, "--json"});
  ASSERT_EQ(live.status, 0) << live.err;
  EXPECT_NE(live.err.find("\"index_ms\""), std::string::npos) << live.err;
  const std::vector<std::string> live_units = unitsOf(live.out);
  // This guards the begin() + 3 slice below.
  ASSERT_GE(live_units.size(), 3u) << live.out;
  EXPECT_EQ(std::vector<std::string>(live_units.begin(), live_units.begin() + 3),
            (std::vector<std::string>{"src/engine.c", "src/partial.c", "lib/quarter.c"}));

  // The warm tree is written after the live run, over the same unchanged corpus.
  p.writeWarm();
  RunResult warm = p.similar({fixture.probe, "--json"});
  ASSERT_EQ(warm.status, 0) << warm.err;
  EXPECT_NE(warm.err.find("\"candidates\""), std::string::npos) << warm.err;
  const std::vector<std::string> warm_units = unitsOf(warm.out);
  ASSERT_GE(warm_units.size(), 3u) << warm.out;
  EXPECT_EQ(std::vector<std::string>(warm_units.begin(), warm_units.begin() + 3),
            std::vector<std::string>(live_units.begin(), live_units.begin() + 3));
}

// The warm generation records only src. zz.txt is written before it, so it is part of that
// generation.
TEST(RecallVerb, RoadChoiceFallsBackToLive) {
  RecallProject p;
  const RankingFixture fixture = writeRankingCorpus(p.project);
  // A short file for the short "zz" probe.
  p.project.write("src/zz.txt", "zz\n");
  p.writeWarm({"src"});

  struct Case {
    std::vector<std::string> args;
    bool warm;
  } cases[] = {
      {{fixture.probe, "src"}, true},
      {{fixture.probe, "./src/"}, true},
      {{fixture.probe, "lib"}, false},          // outside the recorded roots
      {{fixture.probe, "src", "misc"}, false},  // one ROOT outside is enough
      {{"zz"}, false},                          // too short for an aspect
      {{fixture.probe, "src", "--no-index"}, true},
  };
  for (const Case& c : cases) {
    RunResult r = p.similar(c.args);
    EXPECT_EQ(r.status, 0) << c.args[1] << "\n" << r.err;
    EXPECT_EQ(isWarmSummary(r.err), c.warm) << c.args[1] << "\n" << r.err;
    EXPECT_EQ(isCorpusSummary(r.err), !c.warm) << c.args[1] << "\n" << r.err;
  }
  // Even with every ROOT inside src, a run that writes no row should exit 1 and show the live
  // summary.
  RunResult none = p.similar({fixture.probe, "src", "--top", "0"});
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(isCorpusSummary(none.err)) << none.err;
}

// 100 documents of digits; "alphaword" in 6 of them, "bravoword" in 8.
void writeAspectCorpus(const TempDir& project) {
  // Fixed seed, so the digit bodies are the same on every run.
  std::mt19937 rng(5);
  for (int i = 0; i < 100; ++i) {
    std::string text = digits(rng, 300) + "\n";
    // alphaword goes into d000 through d005.
    if (i < 6) text += "alphaword\n";
    // bravoword goes into d010 through d017, none of which hold alphaword.
    if (i >= 10 && i < 18) text += "bravoword\n";
    char name[32];
    // Zero-padded names, such as d007.txt for i = 7.
    std::snprintf(name, sizeof name, "d%03d.txt", i);
    project.write(name, text);
  }
}

TEST(RecallVerb, AspectWeightsGlueAndRefreshedFiles) {
  RecallProject p;
  writeAspectCorpus(p.project);
  p.writeWarm();

  // The whole query is held by nobody; "bravoword" (8 of 100, next to
  // other aspects) is glue; "alphaword" weighs log2(100 / 6) = 4.06 bits.
  RunResult r = p.similar({"alphaword bravoword", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Only the six alphaword holders should come back.
  EXPECT_EQ(unitsOf(r.out).size(), 6u) << r.out;
  EXPECT_NE(r.out.find("\"unit\":\"d000.txt\""), std::string::npos);
  // The first bits_saved in the output must be 4.1, which is 4.06 rounded to one place.
  EXPECT_EQ(r.out.find("\"bits_saved\":4.1"), r.out.find("\"bits_saved\":"));
  // Right after the build, nothing has been refreshed, and the candidates are the six alphaword
  // files.
  EXPECT_EQ(maskTimes(r.err),
            "{\"verb\":\"similar\",\"probe\":\"alphaword bravoword\",\"channel\":\"recall\","
            "\"indexed_files\":100,\"candidates\":6,\"refreshed\":0,\"hits\":6,\"ms\":T}\n");

  // Alone, an aspect is never glue: log2(100 / 8) = 3.64 bits.
  RunResult alone = p.similar({"bravoword", "--json"});
  ASSERT_EQ(alone.status, 0) << alone.err;
  EXPECT_EQ(unitsOf(alone.out).size(), 8u);
  EXPECT_NE(alone.out.find("\"unit\":\"d010.txt\",\"gain\":"), std::string::npos);
  EXPECT_NE(alone.out.find("\"bits_saved\":3.6,"), std::string::npos);

  // Changed since the build: one loses the aspect, one gains it, one is new.
  p.project.write("d000.txt", "no longer\n");
  p.project.write("d050.txt", "now alphaword here\n");
  p.project.write("new.txt", "alphaword is new\n");
  RunResult refreshed = p.similar({"alphaword bravoword"});
  ASSERT_EQ(refreshed.status, 0) << refreshed.err;
  EXPECT_EQ(maskTimes(refreshed.err),
            "similar: 101 files indexed \xC2\xB7 7 candidate(s) \xC2\xB7 3 refreshed \xC2\xB7 7 hit(s) \xC2\xB7 "
            "recall \xC2\xB7 T ms\n");
  EXPECT_EQ(refreshed.out.find("d000.txt"), std::string::npos);
  EXPECT_NE(refreshed.out.find("  d050.txt\n"), std::string::npos);
  EXPECT_NE(refreshed.out.find("  new.txt\n"), std::string::npos);
}

TEST(RecallVerb, WarmIndexWhereNothingScoresAnswersEmpty) {
  RecallProject p;
  writeAspectCorpus(p.project);
  p.writeWarm();
  // charlieword is in no document, so there are no candidates and the run exits 1 with empty
  // stdout.
  RunResult r = p.similar({"charlieword"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(maskTimes(r.err).rfind("similar: 100 files indexed \xC2\xB7 0 candidate(s) \xC2\xB7 0 refreshed \xC2\xB7 0 hit(s)", 0),
            0u)
      << r.err;
}

}  // namespace
}  // namespace sorvik
