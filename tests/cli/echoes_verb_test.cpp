// `echoes` end to end: flags, the three shapes, both unit kinds, atlas and
// live roads, traces, summaries and exit codes, in temporary projects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "support/run_sorvik.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::RunOptions;
using testing::RunResult;
using testing::runSorvik;
using testing::TempDir;

// The function both C files hold, on lines 3-10 of a.c and 10-17 of x.c.
const std::string kAccumulateFn =
    "static int accumulate(const int *values, int count) {\n"
    "  int total = 0;\n"
    "  for (int i = 0; i < count; ++i) {\n"
    "    if (values[i] > 0) total += values[i];\n"
    "    else total -= values[i] / 2;\n"
    "  }\n"
    "  return total;\n"
    "}\n";

// Two copies of this file make the identical pair most tests use. Its main adds bytes beyond the
// shared function, so a.c and x.c differ as files while sharing accumulate.
const std::string kAccumulate = "#include <stdio.h>\n\n" + kAccumulateFn +
                                "\n"
                                "int main(int argc, char **argv) {\n"
                                "  int numbers[] = {3, -4, 5, 9, -12, 14, 27, -1};\n"
                                "  printf(\"total %d for %s\\n\", accumulate(numbers, 8), argv[0]);\n"
                                "  return argc > 1 ? 1 : 0;\n"
                                "}\n";

const std::string kConfig =
    "/* configuration loader */\n"
    "struct config { int verbose; int depth; const char *name; };\n"
    "\n"
    "static void load_defaults(struct config *c) {\n"
    "  c->verbose = 0;\n"
    "  c->depth = 4;\n"
    "  c->name = \"default\";\n"
    "}\n"
    "\n" +
    kAccumulateFn;

// This file shares no bytes with the C files, so it is scored at bytes 1.0000 against them. Its
// one def is the only function it adds to a function count.
constexpr std::string_view kWalker =
    "import os\n"
    "import sys\n"
    "\n"
    "def walk_tree(root):\n"
    "    found = []\n"
    "    for base, dirs, files in os.walk(root):\n"
    "        for name in files:\n"
    "            if name.endswith(\".py\"):\n"
    "                found.append(os.path.join(base, name))\n"
    "    return sorted(found)\n"
    "\n"
    "if __name__ == \"__main__\":\n"
    "    print(\"\\n\".join(walk_tree(sys.argv[1])))\n";

// Each test gets a fresh home and project, and the project has a .git directory before any file is
// written.
class Echoes : public ::testing::Test {
 protected:
  void SetUp() override { project_.mkdir(".git"); }
  // run puts the verb first and adds VOKA_NO_KEEP=1 to every run. Both vectors are taken by value,
  // so the caller's lists stay unchanged.
  RunResult run(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
    args.insert(args.begin(), "echoes");
    env.emplace_back("VOKA_NO_KEEP", "1");
    return runSorvik(args, RunOptions{project_.path(), home_.path(), env, ""});
  }
  // The ASSERT here returns only from index, not from the calling test, so a failed index run is
  // reported and the test goes on.
  void index() { ASSERT_EQ(runSorvik({"index"}, RunOptions{project_.path(), home_.path(), {{"VOKA_NO_KEEP", "1"}}, ""}).status, 0); }
  // Milliseconds vary from run to run: "12.5 ms" and "\"ms\":12" become "<ms>".
  static std::string withoutTimes(const std::string& text) {
    // withoutTimes scans digit-and-dot runs. A run followed by " ms" becomes "<ms>", so "12.5 ms"
    // becomes "<ms>". At "\"ms\":" the key and its digits become "<ms>", so ",\"ms\":12}" becomes
    // ",<ms>}".
    std::string out;
    for (std::size_t k = 0; k < text.size();) {
      std::size_t end = k;
      while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.')) ++end;
      if (end > k && text.compare(end, 3, " ms") == 0) {
        out += "<ms>";
        k = end + 3;
      } else if (text.compare(k, 5, "\"ms\":") == 0) {
        out += "<ms>";
        for (k += 5; k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]));) ++k;
      } else {
        // Any other digit run is copied whole and k jumps past it, so a number such as "1.0000" is
        // never rescanned from its middle. std::max with 1 makes sure each non-digit character
        // moves k forward.
        out.append(text, k, std::max<std::size_t>(end - k, 1));
        k = std::max(end, k + 1);
      }
    }
    return out;
  }
  TempDir home_;
  TempDir project_;
};

// Each bad flag exits 2 before any file is read, with nothing on stdout. Only the unknown-flag
// error carries the verb prefix. With "-x" first, the bad --shape value after it goes unreported.
// --lens reports under --as, and -e reports under --matching, so each pair goes through one check.
TEST_F(Echoes, UsageExits) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--min-size", "1"}, "--min-size: a family needs at least 2 members\n"},
      {{"--min-size"}, "--min-size needs a number\n"},
      {{"--max-distance", "1.5"}, "--max-distance: expected a finite number in [0,1], got 1.5\n"},
      {{"--min-echo", "nan"}, "--min-echo: expected a finite number in [0,1], got nan\n"},
      {{"--min-echo", "abc"}, "--min-echo: bad number: abc\n"},
      {{"--max-distance"}, "--max-distance needs a number in [0,1]\n"},
      {{"-C", "4x"}, "-C: bad number: 4x\n"},
      {{"-C"}, "-C needs a number\n"},
      {{"-x"}, "sorvik echoes: unknown flag -x\n"},
      {{"-x", "--shape", "blobs"}, "sorvik echoes: unknown flag -x\n"},
      {{"--shape", "blobs"}, "--shape: pairs, families, or distinct, not blobs\n"},
      {{"--shape"}, "--shape needs pairs|families|distinct\n"},
      {{"--as", "recall"},
       "--as: recall is not a pairwise channel \xE2\x80\x94 pass TEXT instead of a path to score recall\n"},
      {{"--lens", "context"}, "--as: copies, twins, shapes, or any, not context\n"},
      {{"--unit", "match"}, "--unit match needs --matching PATTERN (a window is a window around a hit)\n"},
      {{"--matching", "accumulate("}, "--matching: a pattern is outside voka's linear-time regex syntax (use -F for a literal, or simplify)\n"},
      {{"--unit", "match", "-e", "(?=x)"}, "--matching: a pattern is outside voka's linear-time regex syntax (use -F for a literal, or simplify)\n"},
  };
  for (const Case& c : cases) {
    RunResult result = run(c.args);
    EXPECT_EQ(result.status, 2) << c.args[0];
    EXPECT_EQ(result.out, "") << c.args[0];
    EXPECT_EQ(result.err, c.err) << c.args[0];
  }
}

// With no --as, two identical files make no pair. The run exits 1, prints the summary, and
// suggests --as copies.
TEST_F(Echoes, TwoIdenticalFiles) {
  project_.write("a.c", kAccumulate);
  project_.write("b.c", kAccumulate);

  RunResult twins = run({});
  EXPECT_EQ(twins.status, 1);
  EXPECT_EQ(twins.out, "");
  EXPECT_EQ(withoutTimes(twins.err),
            "echoes: 2 file(s) (live, 0 refreshed) \xC2\xB7 2 candidate(s) \xC2\xB7 0 edge(s) \xC2\xB7 0 pairs "
            "\xC2\xB7 <ms>\n"
            "sorvik: no kin for 'this corpus' \xC2\xB7 2 scored\n"
            "sorvik: try --as copies \xE2\x80\x94 no shared skeleton here; verbatim duplication may still exist\n");

  // On copies the structure column is a placeholder; the JSON row below shows it as null.
  // --no-index leaves the source word "live".
  RunResult copies = run({"--as", "copies", "--no-index"});
  EXPECT_EQ(copies.status, 0);
  EXPECT_EQ(copies.out, "0.0000  (bytes 0.0000 \xC2\xB7 structure \xE2\x80\x94)  a.c  b.c\n");
  EXPECT_EQ(withoutTimes(copies.err),
            "echoes: 2 file(s) (live, 0 refreshed) \xC2\xB7 2 candidate(s) \xC2\xB7 1 edge(s) \xC2\xB7 1 pairs "
            "\xC2\xB7 <ms>\n");

  // In JSON mode the summary also goes to stderr, as one object. It gives the floor of 0.25, and
  // withoutTimes folds its ms key into "<ms>".
  RunResult json = run({"--as", "copies", "--json"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out,
            "{\"a\":\"a.c\",\"b\":\"b.c\",\"distance\":0.0000,\"bytes\":0.0000,\"structure\":null,"
            "\"grade\":\"identical\"}\n");
  EXPECT_EQ(withoutTimes(json.err),
            "{\"verb\":\"echoes\",\"unit\":\"file\",\"units\":2,\"source\":\"live\",\"refreshed\":0,"
            "\"channel\":\"copies\",\"shape\":\"pairs\",\"candidates\":2,\"edges\":1,\"rows\":1,"
            "\"floor\":0.25,<ms>}\n");

  // The trace format decides the summary, not the rows.
  RunResult text_summary = run({"--as", "copies", "--json"}, {{"VOKA_TRACE_FORMAT", "text"}});
  // The rows follow --json, and the summary follows VOKA_TRACE_FORMAT, which also accepts "JSON"
  // in capitals.
  EXPECT_EQ(text_summary.out, json.out);
  EXPECT_EQ(text_summary.err.rfind("echoes: 2 file(s)", 0), 0u);
  RunResult json_summary = run({"--as", "copies"}, {{"VOKA_TRACE_FORMAT", "JSON"}});
  EXPECT_EQ(json_summary.out, copies.out);
  EXPECT_EQ(json_summary.err.rfind("{\"verb\":\"echoes\"", 0), 0u);

  // --top 0 prints no row and exits 1, yet the summary still counts one edge and one pair, so it
  // counts before the cut.
  RunResult top0 = run({"--as", "copies", "--top", "0"});
  EXPECT_EQ(top0.status, 1);
  EXPECT_EQ(top0.out, "");
  EXPECT_NE(top0.err.find("1 edge(s) \xC2\xB7 1 pairs"), std::string::npos);
}

// The header is followed by each member on its own line, indented two spaces. Three files give
// three edges and one family. --brief names the first member and a count of the rest, while brief
// JSON still lists all three. --min-size 4 is above the family's size, so nothing is printed and
// the run exits 1.
TEST_F(Echoes, FamiliesOfThreeIdenticalFiles) {
  for (const char* name : {"a.c", "b.c", "c.c"}) project_.write(name, kAccumulate);
  RunResult full = run({"--as", "copies", "--shape", "families"});
  EXPECT_EQ(full.status, 0);
  EXPECT_EQ(full.out, "3x  distance=0.0000  [identical]\n  a.c\n  b.c\n  c.c\n");
  EXPECT_NE(full.err.find("3 edge(s) \xC2\xB7 1 families"), std::string::npos);

  RunResult brief = run({"--as", "copies", "--shape", "families", "--brief"});
  EXPECT_EQ(brief.out, "3x  distance=0.0000  [identical]  \xC2\xB7  a.c  (+2 more)\n");

  RunResult json = run({"--as", "copies", "--shape", "families", "--brief", "--json"});
  EXPECT_EQ(json.out,
            "{\"size\":3,\"repeated_lines\":0,\"distance\":0.0000,\"bytes\":0.0000,\"structure\":null,"
            "\"grade\":\"identical\",\"members\":[\"a.c\",\"b.c\",\"c.c\"]}\n");

  RunResult too_small = run({"--as", "copies", "--shape", "families", "--min-size", "4"});
  EXPECT_EQ(too_small.status, 1);
  EXPECT_EQ(too_small.out, "");
}

// On copies a.c and b.c pair, so only walk.py is distinct. On the default channel identical files
// are no pair, so all three are listed, each identical file naming the other at 0.0000.
TEST_F(Echoes, DistinctUnitsWithTheirNearestMiss) {
  project_.write("a.c", kAccumulate);
  project_.write("b.c", kAccumulate);
  project_.write("walk.py", kWalker);
  RunResult copies = run({"--as", "copies", "--shape", "distinct"});
  EXPECT_EQ(copies.status, 0);
  EXPECT_EQ(copies.out, "walk.py\n  nearest miss  (bytes 1.0000 \xC2\xB7 structure \xE2\x80\x94)  a.c\n");

  // On twins identical files are no pair, so every file is distinct.
  RunResult twins = run({"--shape", "distinct", "--json"});
  EXPECT_EQ(twins.status, 0);
  EXPECT_EQ(twins.out,
            "{\"unit\":\"walk.py\",\"nearest\":\"a.c\",\"bytes\":1.0000,\"structure\":1.0000}\n"
            "{\"unit\":\"a.c\",\"nearest\":\"b.c\",\"bytes\":0.0000,\"structure\":0.0000}\n"
            "{\"unit\":\"b.c\",\"nearest\":\"a.c\",\"bytes\":0.0000,\"structure\":0.0000}\n");
}

// Functions are named path#L and their first line. Five are counted: two in each C file and one in
// walk.py. The default channel scores structure and leaves bytes as the placeholder, and copies
// does the reverse.
TEST_F(Echoes, FunctionCopiedBetweenFiles) {
  project_.write("a.c", kAccumulate);
  project_.write("x.c", kConfig);
  project_.write("walk.py", kWalker);
  RunResult shapes = run({"--unit", "function"});
  EXPECT_EQ(shapes.status, 0);
  EXPECT_EQ(shapes.out, "0.0000  (bytes \xE2\x80\x94 \xC2\xB7 structure 0.0000)  a.c#L3  x.c#L10\n");
  EXPECT_EQ(withoutTimes(shapes.err).rfind("echoes: 5 function(s) (live, 0 refreshed)", 0), 0u);

  RunResult copies = run({"--unit", "function", "--as", "copies"});
  EXPECT_EQ(copies.out, "0.0000  (bytes 0.0000 \xC2\xB7 structure \xE2\x80\x94)  a.c#L3  x.c#L10\n");
}

// After index, each question gives the same stdout and status with and without --no-index. Only
// the summary's source word changes: atlas for files, index for functions.
TEST_F(Echoes, AtlasAndLiveRoadsAgree) {
  project_.write("a.c", kAccumulate);
  project_.write("b.c", kAccumulate);
  project_.write("x.c", kConfig);
  project_.write("walk.py", kWalker);
  index();
  const std::vector<std::vector<std::string>> questions = {
      {},
      {"--as", "copies"},
      {"--as", "any", "--shape", "families"},
      {"--as", "shapes", "--shape", "distinct"},
      {"--shape", "distinct", "--json"},
      {"--unit", "function"},
      {"--unit", "function", "--as", "copies", "--shape", "distinct"},
  };
  // args is copied per question, so push_back does not touch the list. The size printed on failure
  // includes the added flag.
  for (std::vector<std::string> args : questions) {
    RunResult warm = run(args);
    args.push_back("--no-index");
    RunResult live = run(args);
    EXPECT_EQ(warm.out, live.out) << args.size();
    EXPECT_EQ(warm.status, live.status) << args.size();
  }
  RunResult warm = run({"--as", "copies"});
  EXPECT_EQ(withoutTimes(warm.err),
            "echoes: 4 file(s) (atlas, 0 refreshed) \xC2\xB7 4 candidate(s) \xC2\xB7 1 edge(s) \xC2\xB7 1 pairs "
            "\xC2\xB7 <ms>\n");
  RunResult functions = run({"--unit", "function"});
  EXPECT_EQ(withoutTimes(functions.err).rfind("echoes: 7 function(s) (index, 0 refreshed)", 0), 0u);
}

// VOKA_TRACE=query adds three phase lines on both channels, in order: resolve, bytes, survey. The
// survey line repeats the candidate and edge counts. Without the trace no phase line appears.
TEST_F(Echoes, QueryLensTracesThePhases) {
  project_.write("a.c", kAccumulate);
  project_.write("b.c", kAccumulate);
  for (const char* channel : {"copies", "shapes"}) {
    RunResult result = run({"--as", channel, "--no-index"}, {{"VOKA_TRACE", "query"}});
    EXPECT_EQ(result.status, 0);
    std::string err = withoutTimes(result.err);
    EXPECT_NE(err.find("echoes phase: resolve <ms>\n"
                       "echoes phase: bytes <ms>\n"
                       "echoes phase: survey <ms> \xC2\xB7 2 candidates \xC2\xB7 1 edges\n"),
              std::string::npos)
        << err;
  }
  RunResult quiet = run({"--as", "copies"});
  EXPECT_EQ(quiet.err.find("echoes phase:"), std::string::npos);
}

// "./src/" and "lib//" resolve to src and lib, so other/a.c is left out and exactly one pair
// remains, lib first.
TEST_F(Echoes, RootArguments) {
  project_.write("src/a.c", kAccumulate);
  project_.write("lib/a.c", kAccumulate);
  project_.write("other/a.c", kAccumulate);
  RunResult narrowed = run({"--as", "copies", "./src/", "lib//"});
  EXPECT_EQ(narrowed.status, 0);
  EXPECT_EQ(narrowed.out, "0.0000  (bytes 0.0000 \xC2\xB7 structure \xE2\x80\x94)  lib/a.c  src/a.c\n");

  // After "--" a dash word is a ROOT; this one does not exist, and no other
  // ROOT does: the path error, not an answer about the code.
  RunResult dashed = run({"--as", "copies", "--", "-x"});
  // After "--", "-x" is a missing path, so the path error exits 2.
  EXPECT_EQ(dashed.status, 2);
  EXPECT_EQ(dashed.out, "");
  EXPECT_EQ(dashed.err, "sorvik: -x: No such file or directory (os error 2)\n");
}

// With no files, or with one file, there is no pair or family and the run exits 1. The lone file
// still appears as distinct and exits 0, with a placeholder for its nearest and 1.0000 on both
// scores. Empty files give zero candidates for every shape.
TEST_F(Echoes, DegenerateCorpora) {
  // Nothing at all, one file, empty files only: no row and exit 1.
  RunResult nothing = run({"--as", "copies"});
  EXPECT_EQ(nothing.status, 1);
  EXPECT_EQ(nothing.out, "");

  project_.write("a.c", kAccumulate);
  RunResult one = run({"--as", "copies", "--shape", "families"});
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(one.out, "");
  RunResult lone = run({"--as", "copies", "--shape", "distinct"});
  EXPECT_EQ(lone.status, 0);
  EXPECT_EQ(lone.out, "a.c\n  nearest miss  (bytes 1.0000 \xC2\xB7 structure 1.0000)  \xE2\x80\x94\n");

  TempDir empty_project;
  empty_project.mkdir(".git");
  for (const char* name : {"e1.c", "e2.c", "e3.c"}) empty_project.write(name, "");
  for (const char* shape : {"pairs", "families", "distinct"}) {
    RunResult empty = runSorvik({"echoes", "--as", "any", "--shape", shape},
                                RunOptions{empty_project.path(), home_.path(), {{"VOKA_NO_KEEP", "1"}}, ""});
    EXPECT_EQ(empty.status, 1) << shape;
    EXPECT_EQ(empty.out, "") << shape;
    EXPECT_NE(empty.err.find("0 candidate(s)"), std::string::npos) << empty.err;
  }
}

// With 64 units paired, 64 × 63 / 2 = 2016 edges. That is one family of 64 led by the lowest name,
// f1000.c, with 63 more.
TEST_F(Echoes, ThousandIdenticalFilesStayBounded) {
  for (int i = 0; i < 1000; ++i) project_.write("same/f" + std::to_string(1000 + i) + ".c", kAccumulate);
  RunResult families = run({"--as", "copies", "--shape", "families", "--brief"});
  EXPECT_EQ(families.status, 0);
  // A shared value pairs its 64 lowest units only.
  EXPECT_EQ(families.out, "64x  distance=0.0000  [identical]  \xC2\xB7  same/f1000.c  (+63 more)\n");
  EXPECT_NE(families.err.find("1000 candidate(s) \xC2\xB7 2016 edge(s)"), std::string::npos) << families.err;
}

}  // namespace
}  // namespace sorvik
