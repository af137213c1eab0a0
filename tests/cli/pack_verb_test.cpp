// `pack` end to end: the usage exits, the live road over the loaded corpus
// and the index road over a generation written by the test writer.
#include <gtest/gtest.h>

#include <cstdio>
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

// The separator the expected summary lines put between their fields; every exact stderr comparison
// below is built with it.
constexpr std::string_view kDot = " \xC2\xB7 ";
// Turns the verdict notes off, so stderr holds only the summary line and can be compared whole;
// the runs that leave it out look for the notes instead.
const std::pair<std::string, std::string> kNoHints{"VOKA_HINTS", "0"};

// A fresh project directory and a separate home directory per test, so no run sees another test's
// files or index.
struct PackProject {
  TempDir project;
  TempDir home;

  PackProject() { project.mkdir(".voka"); }

  // `args` is taken by value so the verb can be put in front; the project is the first path, home
  // the second, and the run gets no input.
  RunResult pack(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) const {
    args.insert(args.begin(), "pack");
    return testing::runSorvik(args, RunOptions{project.path(), home.path(), std::move(env), ""});
  }

  // Builds the warm index over `roots`; the default "." covers the whole project, while RoadChoice
  // passes only "src" so that files elsewhere lie outside it.
  void writeWarm(std::vector<std::string> roots = {"."}) const {
    testing::writeWarmTree(project.path(), std::move(roots));
  }
};

// Fills or cuts `text` to `length` with dots and adds a newline, e.g. padded("alpha", 23) is
// "alpha" plus 18 dots plus "\n", 24 bytes in all, the same as padded("filler", 23).
std::string padded(std::string text, std::size_t length) {
  text.resize(length, '.');
  return text + "\n";
}

// Ten files of one length; only a.txt holds "alpha" and only b.txt "beta".
void writeTwoWordCorpus(const TempDir& project, const std::string& dir = "") {
  project.write(dir + "a.txt", padded("alpha", 23));
  project.write(dir + "b.txt", padded("beta", 23));
  // Eight fillers plus a.txt and b.txt make the ten files that every live summary below reports as
  // scanned.
  for (int i = 0; i < 8; ++i) project.write(dir + "f" + std::to_string(i) + ".txt", padded("filler", 23));
}

// The live road's summary line with times masked as T, e.g. liveSummary(10, 2, "33.3", "6.6", 1)
// expects 10 files scanned, 2 picks explaining 33.3% of 6.6 priced bits, 0 glue and 1 foreign
// aspect; glue is always 0 here.
std::string liveSummary(int files, int picks, std::string share, std::string bits, int foreign) {
  return "pack: " + std::to_string(files) + " files scanned" + std::string(kDot) + std::to_string(picks) +
         " pick(s) explain " + share + "% of " + bits + " priced bits" + std::string(kDot) + "0 glue" +
         std::string(kDot) + std::to_string(foreign) + " foreign aspect(s)" + std::string(kDot) + "measure T ms" +
         std::string(kDot) + "pack T ms\n";
}

// Each case must exit 2 with nothing on stdout and exactly the given message on stderr.
TEST(PackVerb, UsageExits) {
  PackProject p;
  p.project.write("a.txt", "alpha\n");
  // With no warm index in this project the floor message carries the no-index tail; RoadChoice
  // checks that the tail is absent once an index exists.
  const std::string floor = "sorvik pack: query shorter than the term floor (3 bytes)";
  const std::string no_index = " and no persisted trigram index is available\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{},
       "usage: sorvik pack <text> [--matching PAT]... [--match any|all] [-F] [-i] [--min-grade G] [--top N] "
       "[--json] [ROOT...]\n"},
      {{""}, "sorvik pack: empty query\n"},
      {{"ab"}, floor + no_index},
      {{"-x"}, floor + no_index},  // an unknown flag is the text
      {{"ab", "--top", "0"}, floor + no_index},
      {{"alpha", "--top"}, "--top needs a number\n"},
      {{"alpha", "--top", "-1"}, "--top: bad number: -1\n"},
      {{"alpha", "--match", "some"}, "--match: any or all, not some\n"},
      {{"alpha", "--min-grade", "good"}, "--min-grade: identical, strong, moderate, weak, or none, not good\n"},
      {{"alpha", "-C", "x"}, "-C: bad number: x\n"},
      {{"alpha", "-e"}, "--matching needs a pattern\n"},
      {{"", "-e", "foo"}, "sorvik pack: empty query\n"},
      {{"alpha beta", "-e", "alpha("}, "--matching: a pattern is outside voka's linear-time regex syntax (use -F for a literal, or simplify)\n"},
  };
  for (const Case& c : cases) {
    RunResult r = p.pack(c.args);
    // A case with no arguments is labelled "(none)" because it has no first argument to show.
    const std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.status, 2) << label;
    EXPECT_EQ(r.out, "") << label;
    EXPECT_EQ(r.err, c.err) << label;
  }
}

TEST(PackVerb, LiveRoadPicksEachRareWordsFile) {
  PackProject p;
  writeTwoWordCorpus(p.project);

  RunResult text = p.pack({"alpha beta"}, {kNoHints});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, "+1.1 bits  0.17  a.txt  alpha\n+1.1 bits  0.33  b.txt  beta\n");
  EXPECT_EQ(maskTimes(text.err), liveSummary(10, 2, "33.3", "6.6", 1));

  RunResult json = p.pack({"alpha beta", "--json"}, {kNoHints});
  EXPECT_EQ(json.status, 0) << json.err;
  // Only the first line, the rank-1 row, is compared; its coverage and solo_coverage agree because
  // nothing was picked before it.
  EXPECT_EQ(json.out.substr(0, json.out.find('\n') + 1),
            "{\"rank\":1,\"path\":\"a.txt\",\"marginal_bits\":1.1,\"coverage\":0.1667,\"solo_coverage\":0.1667,"
            "\"explains\":[\"alpha\"]}\n");
  // With --json the summary is a single JSON object on stderr rather than the text line.
  EXPECT_EQ(maskTimes(json.err),
            "{\"verb\":\"pack\",\"scanned_files\":10,\"picks\":2,\"coverage\":0.3333,\"priced_bits\":6.6,"
            "\"glue\":0,\"foreign\":1,\"measure_ms\":T,\"pack_ms\":T}\n");

  // A weak answer gets the verdict's notes.
  RunResult hinted = p.pack({"alpha beta"});
  // Without kNoHints the best coverage of 0.3333 is graded weak, so the verdict notes appear after
  // the summary.
  EXPECT_NE(hinted.err.find("sorvik: no strong picks for 'alpha beta'" + std::string(kDot) + "best 0.3333 (weak)" +
                            std::string(kDot) + "10 scored\n"),
            std::string::npos)
      << hinted.err;
}

// Each case ends with no row written: exit 1, empty stdout, and a summary that still reports what
// was measured.
TEST(PackVerb, NoRowWrittenExitsOne) {
  PackProject p;
  writeTwoWordCorpus(p.project);
  struct Case {
    std::vector<std::string> args;
    std::string summary;
  } cases[] = {
      {{"alpha beta", "--min-grade", "moderate"}, liveSummary(10, 2, "33.3", "6.6", 1)},
      {{"alpha beta", "--min-grade", "identical"}, liveSummary(10, 2, "33.3", "6.6", 1)},
      {{"alpha beta", "--top", "0"}, liveSummary(10, 0, "0.0", "6.6", 1)},
      {{"--", "--json"}, liveSummary(10, 0, "0.0", "0.0", 2)},  // "--json" is the text
  };
  for (const Case& c : cases) {
    RunResult r = p.pack(c.args, {kNoHints});
    // The second argument is the label because every case has one, while the first is the same
    // text in three cases.
    EXPECT_EQ(r.status, 1) << c.args[1];
    EXPECT_EQ(r.out, "") << c.args[1];
    EXPECT_EQ(maskTimes(r.err), c.summary) << c.args[1];
  }
  // The same withholding run with hints on must add the count of withheld rows and a note naming
  // the best grade, here weak.
  RunResult withheld = p.pack({"alpha beta", "--min-grade", "moderate"});
  EXPECT_NE(withheld.err.find("2 withheld\nsorvik: note: 2 row(s) scored below --min-grade moderate; the best was weak\n"),
            std::string::npos)
      << withheld.err;
  // Grade "none" admits the weak rows, so the same query succeeds.
  EXPECT_EQ(p.pack({"alpha beta", "--min-grade", "none"}).status, 0);
}

// Queries too wide or too long price nothing and exit 1; a --top at the largest 64-bit value acts
// as no limit and gives the usual two rows.
TEST(PackVerb, BadInputsGetAClearAnswer) {
  PackProject p;
  writeTwoWordCorpus(p.project);
  std::string many;
  // Seventy distinct words, token100 to token169, none found in the corpus; the summary counts 64
  // foreign aspects for them.
  for (int i = 0; i < 70; ++i) many += "token" + std::to_string(100 + i) + " ";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, summary;
  } cases[] = {
      {{many}, 1, "", liveSummary(10, 0, "0.0", "0.0", 64)},
      {{std::string(100'000, 'a')}, 1, "", liveSummary(10, 0, "0.0", "0.0", 1)},
      {{"alpha beta", "--top", "18446744073709551615"}, 0,
       "+1.1 bits  0.17  a.txt  alpha\n+1.1 bits  0.33  b.txt  beta\n", liveSummary(10, 2, "33.3", "6.6", 1)},
  };
  for (const Case& c : cases) {
    RunResult r = p.pack(c.args, {kNoHints});
    // Labels keep only the first 20 bytes, since one query here is 100000 bytes long.
    EXPECT_EQ(r.status, c.status) << c.args[0].substr(0, 20);
    EXPECT_EQ(r.out, c.out) << c.args[0].substr(0, 20);
    EXPECT_EQ(maskTimes(r.err), c.summary) << c.args[0].substr(0, 20);
  }

  // Two empty files give a summary of 0 files scanned, so empty files are not counted in the scan.
  PackProject empty;
  empty.project.write("a.txt", "");
  empty.project.write("b.txt", "");
  RunResult r = empty.pack({"alpha"}, {kNoHints});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(maskTimes(r.err), liveSummary(0, 0, "0.0", "0.0", 1));
}

// `n` decimal digits drawn from `rng`; each digit takes rng() modulo 10.
std::string digits(std::mt19937& rng, std::size_t n) {
  std::string out(n, '0');
  for (char& c : out) c = static_cast<char>('0' + rng() % 10);
  return out;
}

// 200 files of one length; "alphaword" in the first 90 of them.
void writeIndexedCorpus(const TempDir& project) {
  // A fixed seed makes the digit bodies, and so the index built over them, the same on every run.
  std::mt19937 rng(27);
  for (int i = 0; i < 200; ++i) {
    char name[32];
    // Zero-padded names d000 to d199 sort in creation order, so d000.txt, the first alphaword
    // file, is the one expected as the pick.
    std::snprintf(name, sizeof name, "d%03d.txt", i);
    // 300 digits, a newline, a nine-letter word and a newline give every file 311 bytes, because
    // "alphaword" and "omegaword" have the same length.
    project.write(name, digits(rng, 300) + (i < 90 ? "\nalphaword\n" : "\nomegaword\n"));
  }
}

// The index road's JSON summary; the pick, coverage 0.3333 and 1.2 priced bits are the same in
// every case here, and only the counts vary.
std::string indexSummaryJson(int files, int candidates, int pool, int refreshed) {
  return "{\"verb\":\"pack\",\"indexed_files\":" + std::to_string(files) +
         ",\"candidates\":" + std::to_string(candidates) + ",\"pool\":" + std::to_string(pool) +
         ",\"refreshed\":" + std::to_string(refreshed) +
         ",\"picks\":1,\"coverage\":0.3333,\"priced_bits\":1.2,\"glue\":0,\"foreign\":0,\"ms\":T}\n";
}

TEST(PackVerb, IndexRoadReadsOnlyAPoolOfTheScoredFiles) {
  PackProject p;
  writeIndexedCorpus(p.project);
  p.writeWarm();

  // One aspect held by 90 of 200 files: log2(200 / 90) = 1.15 bits.
  RunResult text = p.pack({"alphaword"}, {kNoHints});
  EXPECT_EQ(text.status, 0) << text.err;
  // By default 64 of the 90 candidate files are read, the "64 read" in the summary; one of them,
  // d000.txt, is the single pick.
  EXPECT_EQ(text.out, "+0.4 bits  0.33  d000.txt  alphaword\n");
  EXPECT_EQ(maskTimes(text.err), "pack: 200 files indexed" + std::string(kDot) + "90 candidate(s)" +
                                     std::string(kDot) + "64 read" + std::string(kDot) + "0 refreshed" +
                                     std::string(kDot) + "1 pick(s) explain 33.3% of 1.2 priced bits" +
                                     std::string(kDot) + "0 glue" + std::string(kDot) + "0 foreign aspect(s)" +
                                     std::string(kDot) + "T ms\n");

  struct Case {
    std::string top;
    int pool;
  } cases[] = {{"3", 48}, {"10", 80}, {"18446744073709551615", 90}};
  for (const Case& c : cases) {
    RunResult r = p.pack({"alphaword", "--json", "--top", c.top}, {kNoHints});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"rank\":1,\"path\":\"d000.txt\",\"marginal_bits\":0.4,\"coverage\":0.3333,"
              "\"solo_coverage\":0.3333,\"explains\":[\"alphaword\"]}\n");
    EXPECT_EQ(maskTimes(r.err), indexSummaryJson(200, 90, c.pool, 0)) << c.top;
  }

  // A file written since the build joins the candidates; a pool file that
  // cannot be read drops out and the pool is not refilled.
  p.project.write("new.txt", "alphaword\n");
  // After the build, new.txt adds one indexed file and one candidate (201 and 91) and counts as
  // refreshed, while the removed d001.txt leaves a pool of 63 instead of 64.
  std::remove(p.project.join("d001.txt").c_str());
  RunResult refreshed = p.pack({"alphaword", "--json"}, {kNoHints});
  EXPECT_EQ(maskTimes(refreshed.err), indexSummaryJson(201, 91, 63, 1)) << refreshed.err;
}

// Roots that lie within the indexed "src" use the index; roots outside it, a mix of both, or no
// roots at all scan the live files of the whole project.
TEST(PackVerb, RoadChoice) {
  PackProject p;
  writeTwoWordCorpus(p.project, "src/");
  p.project.write("lib/c.txt", padded("gamma", 23));
  p.writeWarm({"src"});
  struct Case {
    std::vector<std::string> args;
    std::string start;
  } cases[] = {
      {{"alpha beta", "src"}, "pack: 10 files indexed"},  // the warm index holds what lies under src
      {{"alpha beta", "./src/"}, "pack: 10 files indexed"},
      {{"alpha beta", "lib"}, "pack: 1 files scanned"},  // outside the recorded roots
      {{"alpha beta", "src", "lib"}, "pack: 11 files scanned"},
      {{"alpha beta", "--top", "0"}, "pack: 11 files scanned"},
  };
  for (const Case& c : cases) {
    RunResult r = p.pack(c.args, {kNoHints});
    // rfind at position 0 returning 0 means stderr starts with the expected prefix, which names
    // the road taken.
    EXPECT_EQ(r.err.rfind(c.start, 0), 0u) << c.args[1] << "\n" << r.err;
  }
  // With a warm index present the term floor claims nothing about it.
  RunResult floor = p.pack({"ab"});
  EXPECT_EQ(floor.status, 2);
  EXPECT_EQ(floor.err, "sorvik pack: query shorter than the term floor (3 bytes)\n");
}

// The matching road's summary: files loaded, candidates with the match rule in brackets, and
// "load" timing in place of "measure".
std::string matchedSummary(int files, int candidates, std::string rule, int picks, std::string share,
                           std::string bits, int foreign) {
  return "pack: " + std::to_string(files) + " file(s)" + std::string(kDot) + std::to_string(candidates) +
         " candidate(s) [" + rule + "]" + std::string(kDot) + std::to_string(picks) + " pick(s) explain " + share +
         "% of " + bits + " priced bits" + std::string(kDot) + "0 glue" + std::string(kDot) +
         std::to_string(foreign) + " foreign aspect(s)" + std::string(kDot) + "load T ms" + std::string(kDot) +
         "pack T ms\n";
}

TEST(PackVerb, MatchingRoadPricesInsideTheAdmittedFiles) {
  PackProject p;
  writeTwoWordCorpus(p.project);
  p.project.write("c.txt", padded("gamma", 23));

  // Only a.txt and b.txt match a pattern, so bits are priced over those 2 candidates: 2.0 in total
  // instead of 6.6 over the whole corpus, and 0.3 bits per pick.
  RunResult text = p.pack({"alpha beta", "-e", "alpha", "-e", "beta"}, {kNoHints});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, "+0.3 bits  0.17  a.txt  alpha  [alpha]\n+0.3 bits  0.33  b.txt  beta  [beta]\n");
  EXPECT_EQ(maskTimes(text.err), matchedSummary(11, 2, "any", 2, "33.3", "2.0", 1));

  // solo_coverage is the pick's own bits over the priced total.
  RunResult json = p.pack({"alpha beta", "-e", "alpha", "-e", "beta", "--json"}, {kNoHints});
  EXPECT_EQ(json.status, 0) << json.err;
  // On rank 2 the running coverage reaches 0.3333 while solo_coverage stays 0.1667, b.txt's own
  // share.
  EXPECT_EQ(json.out,
            "{\"rank\":1,\"path\":\"a.txt\",\"marginal_bits\":0.3,\"coverage\":0.1667,\"solo_coverage\":0.1667,"
            "\"explains\":[\"alpha\"],\"patterns\":[\"alpha\"]}\n"
            "{\"rank\":2,\"path\":\"b.txt\",\"marginal_bits\":0.3,\"coverage\":0.3333,\"solo_coverage\":0.1667,"
            "\"explains\":[\"beta\"],\"patterns\":[\"beta\"]}\n");
  EXPECT_EQ(maskTimes(json.err),
            "{\"verb\":\"pack\",\"files\":11,\"candidates\":2,\"match\":\"any\",\"picks\":2,\"coverage\":0.3333,"
            "\"priced_bits\":2.0,\"glue\":0,\"foreign\":1,\"load_ms\":T,\"ms\":T}\n");

  // A short text is not refused on this road: nothing is priced.
  RunResult none = p.pack({"ab", "-e", "foo"}, {kNoHints});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(maskTimes(none.err), matchedSummary(11, 0, "any", 0, "0.0", "0.0", 0));

  // --match all keeps the files every pattern matches; a row names them all.
  p.project.write("ab.txt", padded("alpha gamma", 23));
  // Only ab.txt holds both words, so the single candidate gives no aspect any rarity and no row is
  // written; there are now 12 files.
  RunResult all = p.pack({"gamma alpha", "-e", "gamma", "-e", "alpha", "--match", "all"}, {kNoHints});
  EXPECT_EQ(all.out, "");  // one candidate holds every aspect: nothing is rarer than another
  EXPECT_EQ(all.status, 1);
  EXPECT_EQ(maskTimes(all.err), matchedSummary(12, 1, "all", 0, "0.0", "0.0", 1));
  // Under the default "any", a.txt, c.txt and ab.txt are candidates, and ab.txt's row lists both
  // patterns in the order they were given.
  RunResult any = p.pack({"gamma alpha", "-e", "gamma", "-e", "alpha"}, {kNoHints});
  EXPECT_NE(any.err.find(" 3 candidate(s) [any]"), std::string::npos) << any.err;
  EXPECT_NE(any.out.find("ab.txt"), std::string::npos) << any.out;
  EXPECT_NE(any.out.find("[gamma, alpha]"), std::string::npos) << any.out;
}

}  // namespace
}  // namespace sorvik
