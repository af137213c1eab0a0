// `similar` end to end: usage and probe exits, the kinship rows of file and
// function probes on the live and atlas roads, summaries and exit codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_sorvik.h"
#include "support/std_regex.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::RunOptions;
using testing::RunResult;
using testing::runSorvik;
using testing::TempDir;

constexpr std::string_view kA =
    "#include <stdio.h>\n"
    "\n"
    "static int table[16];\n"
    "\n"
    "int add(int a, int b) {\n"
    "  int total = a + b;\n"
    "  for (int i = 0; i < 16; ++i) table[i] += total;\n"
    "  return total;\n"
    "}\n"
    "\n"
    "int scale(int value, int factor) {\n"
    "  if (factor == 0) return 0;\n"
    "  printf(\"scaling %d by %d\\n\", value, factor);\n"
    "  return value * factor;\n"
    "}\n";

constexpr std::string_view kC =
    "#include <string.h>\n"
    "\n"
    "struct node { struct node *next; const char *name; };\n"
    "\n"
    "unsigned count_nodes(const struct node *head) {\n"
    "  unsigned n = 0;\n"
    "  while (head) { ++n; head = head->next; }\n"
    "  return n;\n"
    "}\n"
    "\n"
    "const char *find_name(const struct node *head, const char *name) {\n"
    "  for (; head; head = head->next)\n"
    "    if (strcmp(head->name, name) == 0) return head->name;\n"
    "  return NULL;\n"
    "}\n";

class Similar : public ::testing::Test {
 protected:
  void SetUp() override {
    project_.mkdir(".git");
    project_.write("a.c", kA);
    project_.write("b.c", kA);
    project_.write("c.c", kC);
  }
  RunResult run(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {},
                const std::string& cwd = "") {
    args.insert(args.begin(), "similar");
    env.emplace_back("VOKA_NO_KEEP", "1");
    return runSorvik(args, RunOptions{cwd.empty() ? project_.path() : cwd, home_.path(), env, ""});
  }
  void index() {
    ASSERT_EQ(runSorvik({"index"}, RunOptions{project_.path(), home_.path(), {{"VOKA_NO_KEEP", "1"}}, ""}).status,
              0);
  }
  static std::string withoutTimes(const std::string& text) {
    return testing::regexReplaced(text, "[0-9]+ ms|\"ms\":[0-9]+", "<ms>");
  }
  TempDir home_;
  TempDir project_;
};

TEST_F(Similar, UsageAndProbeExits) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{},
       "usage: sorvik similar <path | path#Lnnn | text> [--as copies|twins|shapes|any]\n"
       "       [--unit file|function] [--matching PAT]... [--min-grade G] [--top N]\n"
       "       [--json] [--no-index] [ROOT...]\n"},
      {{"--json"},
       "usage: sorvik similar <path | path#Lnnn | text> [--as copies|twins|shapes|any]\n"
       "       [--unit file|function] [--matching PAT]... [--min-grade G] [--top N]\n"
       "       [--json] [--no-index] [ROOT...]\n"},
      {{""}, "sorvik similar: empty probe\n"},
      {{"empty.c"}, "sorvik similar: empty probe\n"},
      {{"empty.c", "--as", "shapes"}, "sorvik similar: empty probe\n"},
      {{"--unit", "function", "empty.c"}, "sorvik similar: empty probe\n"},
      {{"-x"}, "sorvik similar: unknown flag -x\n"},
      {{"a.c", "--bogus"}, "sorvik similar: unknown flag --bogus\n"},
      {{"a.c#L3"},
       "sorvik similar: no function contains a.c:3 \xE2\x80\x94 pass the file alone to compare whole files\n"},
      {{"a.c#L0"},
       "sorvik similar: no function contains a.c:0 \xE2\x80\x94 pass the file alone to compare whole files\n"},
      {{"./sub"}, "cannot read ./sub: IsDir\n"},
      {{"big.txt"}, "cannot read big.txt: StreamTooLong\n"},
      {{"--as", "recall", "a.c"},
       "--as: recall is not a pairwise channel \xE2\x80\x94 pass TEXT instead of a path to score recall\n"},
      {{"--lens", "gain", "a.c"},
       "--as: gain is not a pairwise channel \xE2\x80\x94 pass TEXT instead of a path to score recall\n"},
      {{"--as", "Copies", "a.c"}, "--as: copies, twins, shapes, or any, not Copies\n"},
      {{"--as", "context", "a.c"}, "--as: copies, twins, shapes, or any, not context\n"},
      {{"a.c", "--as"}, "--as needs copies|twins|shapes|any\n"},
      {{"a.c", "--lens"}, "--as needs copies|twins|shapes|any\n"},
      {{"a.c", "--unit", "Function"}, "--unit: file, function, or match, not Function\n"},
      {{"a.c", "--unit"}, "--unit needs file|function|match\n"},
      {{"a.c", "--unit", "match"}, "--unit match needs --matching PATTERN (a window is a window around a hit)\n"},
      {{"a.c", "--top"}, "--top needs a number\n"},
      {{"a.c", "--top", "_1"}, "--top: bad number: _1\n"},
      {{"a.c", "--min-lines", "x"}, "--min-lines: bad number: x\n"},
      {{"a.c", "--min-mass"}, "--min-mass needs a number\n"},
      {{"a.c", "--min-grade", "good"}, "--min-grade: identical, strong, moderate, weak, or none, not good\n"},
      {{"a.c", "--matching"}, "--matching needs a pattern\n"},
      {{"a.c", "--matching", "foo("}, "--matching: a pattern is outside voka's linear-time regex syntax (use -F for a literal, or simplify)\n"},
      {{"a.c", "-e", "(?=x)"}, "--matching: a pattern is outside voka's linear-time regex syntax (use -F for a literal, or simplify)\n"},
      {{"pricing text", "-e", "foo("}, "--matching: a pattern is outside voka's linear-time regex syntax (use -F for a literal, or simplify)\n"},
      {{"a.c", "--match", "some"}, "--match: any or all, not some\n"},
      {{"a.c", "--match"}, "--match needs any|all\n"},
  };
  project_.mkdir("sub");
  project_.write("big.txt", std::string(4'194'304, 'x'));
  project_.write("empty.c", "");
  for (const Case& c : cases) {
    RunResult result = run(c.args);
    std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(result.status, 2) << what;
    EXPECT_EQ(result.out, "") << what;
    EXPECT_EQ(result.err, c.err) << what;
  }
}

// Blank text asks nothing: a probe of blanks alone, typed or read from a
// file, is the empty probe on every road, before and after `index`, under
// every channel and with the flags that pick another road.
TEST_F(Similar, BlankProbeIsTheEmptyProbeOnEveryRoad) {
  project_.write("blank.txt", "  \n\n \t\r\n");
  const std::string ten_spaces(10, ' ');
  // Each road once: recall and the kinship channels, rows as text and as
  // JSON, with and without --matching, files and function units.
  const std::vector<std::vector<std::string>> cases = {
      {ten_spaces},
      {" \t\n\r\v\f", "--json"},
      {ten_spaces, "--as", "shapes", "--matching", "add"},
      {ten_spaces, "--unit", "function"},
      {"blank.txt"},
      {"blank.txt", "--as", "shapes", "--json"},
      {"blank.txt", "--as", "twins", "--matching", "add"},
      {"--unit", "function", "blank.txt"},
  };
  for (bool indexed : {false, true}) {
    if (indexed) index();
    for (const auto& args : cases) {
      SCOPED_TRACE(::testing::PrintToString(args) + (indexed ? " indexed" : ""));
      RunResult result = run(args);
      EXPECT_EQ(result.status, 2);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "sorvik similar: empty probe\n");
    }
  }
  // A file of that name is a file probe still, read for what it holds.
  project_.write("   ", kA);
  RunResult named = run({"   ", "--no-index"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_NE(named.out.find("a.c"), std::string::npos) << named.out;
}

// A probe that names no file is text, as ever; when it reads like a path
// (a '/' or an extension the walk knows) a note says so, once, first.
TEST_F(Similar, ProbeThatLooksLikeAMissingPathIsNotedAsText) {
  struct Case {
    std::vector<std::string> args;
    bool noted;
  };
  const Case cases[] = {
      {{"src/nonexistent.c"}, true},    {{"nonexistent.md"}, true},  {{"notes/today"}, true},
      {{"lib/x.c#L12"}, true},          {{"Missing.hpp", "--as", "shapes"}, true},
      {{"fn main"}, false},             {{"Makefile"}, false},       {{"v1."}, false},
      // Only one word on one line reads as a path; longer text is text.
      {{"see src/a.c"}, false},         {{"src/a.c\nsrc/b.c"}, false}, {{"a\tb/c"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    RunResult plain = run(c.args);
    EXPECT_NE(plain.status, 2) << plain.err;
    const std::string note = "sorvik: note: no file " + c.args[0] + " \xE2\x80\x94 read as text\n";
    if (c.noted) {
      EXPECT_EQ(plain.err.substr(0, note.size()), note);
      EXPECT_EQ(plain.err.find(note, 1), std::string::npos);
    } else {
      EXPECT_EQ(plain.err.find("no file"), std::string::npos);
    }
  }
  // The whole text of a recall run on a mistyped path, and on longer text
  // with a slash in it, which gets no note.
  const struct {
    std::string probe, note, quoted;
  } recalls[] = {
      {"src/nonexistent.c", "sorvik: note: no file src/nonexistent.c \xE2\x80\x94 read as text\n", "src/nonexistent.c"},
      {"see docs/setup.md\nfor every step", "", "see docs/setup.md\\x0afor every step"},
  };
  for (const auto& r : recalls) {
    RunResult recall = run({r.probe});
    EXPECT_EQ(recall.status, 1);
    EXPECT_EQ(recall.out, "");
    EXPECT_EQ(withoutTimes(recall.err),
              r.note +
                  "similar: 3 files indexed \xC2\xB7 0 hit(s) \xC2\xB7 recall \xC2\xB7 index <ms> \xC2\xB7 query <ms>\n"
                  "sorvik: no source for '" +
                  r.quoted +
                  "' \xC2\xB7 3 scored\n"
                  "sorvik: try fewer, more specific words \xE2\x80\x94 a short query is cheap to explain anywhere, "
                  "which reads as weak everywhere\n"
                  "sorvik: try sorvik patterns -e '<a literal you expect>' \xE2\x80\x94 an exact miss is a faster "
                  "answer than a weak gain\n");
  }
}

TEST_F(Similar, AfterDoubleDashAFlagIsTheProbe) {
  RunResult result = run({"--", "-x"});
  EXPECT_EQ(result.status, 1);  // scored as text: no source holds "-x"
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.rfind("similar: ", 0), 0u) << result.err;
  EXPECT_NE(result.err.find("sorvik: no source for '-x'"), std::string::npos) << result.err;
}

TEST_F(Similar, FileProbeRanksTheCopyFirstAndNeverItself) {
  RunResult text = run({"a.c", "--no-index"});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out, "0.0000  b.c\n1.0000  c.c\n");
  EXPECT_EQ(withoutTimes(text.err),
            "similar: 3 file(s) (live, 0 refreshed) \xC2\xB7 as copies \xC2\xB7 2 scored \xC2\xB7 <ms>\n");

  RunResult json = run({"--json", "a.c", "--no-index"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out,
            "{\"unit\":\"b.c\",\"distance\":0.0000,\"grade\":\"identical\",\"channel\":\"copies\"}\n"
            "{\"unit\":\"c.c\",\"distance\":1.0000,\"grade\":\"none\",\"channel\":\"copies\"}\n");
  EXPECT_EQ(withoutTimes(json.err),
            "{\"verb\":\"similar\",\"probe\":\"a.c\",\"unit\":\"file\",\"units\":3,\"source\":\"live\","
            "\"refreshed\":0,\"channel\":\"copies\",\"metric\":\"bytes\",\"scored\":2,<ms>}\n");
  // The trace format decides the summary's form, whatever --json says.
  EXPECT_EQ(withoutTimes(run({"--json", "a.c", "--no-index"}, {{"VOKA_TRACE_FORMAT", "text"}}).err),
            withoutTimes(text.err));
  EXPECT_EQ(withoutTimes(run({"a.c", "--no-index"}, {{"VOKA_TRACE_FORMAT", "JSON"}}).err), withoutTimes(json.err));

  // However the probe is spelled, its own file stays out.
  project_.write("src/d.c", kC);
  for (std::string probe : {std::string("./a.c"), project_.join("a.c"), std::string(".//a.c")}) {
    RunResult spelled = run({probe, "--no-index"});
    EXPECT_EQ(spelled.out, "0.0000  b.c\n1.0000  c.c\n1.0000  src/d.c\n") << probe;
  }
  EXPECT_EQ(run({"src//d.c", "--no-index"}).out, "0.0000  c.c\n1.0000  a.c\n1.0000  b.c\n");
}

TEST_F(Similar, NoRowWrittenExitsOne) {
  RunResult top0 = run({"a.c", "--top", "0", "--no-index"});
  EXPECT_EQ(top0.status, 1);
  EXPECT_EQ(top0.out, "");
  EXPECT_EQ(withoutTimes(top0.err),
            "similar: 3 file(s) (live, 0 refreshed) \xC2\xB7 as copies \xC2\xB7 2 scored \xC2\xB7 <ms>\n"
            "sorvik: no kin for 'a.c' \xC2\xB7 2 scored\n"
            "sorvik: try --as twins \xE2\x80\x94 byte kinship cannot see a shared skeleton that renamed its "
            "vocabulary\n"
            "sorvik: try --as any \xE2\x80\x94 score the closest of either channel instead of bytes alone\n");

  RunResult unmet = run({"c.c", "--min-grade", "strong", "--no-index"});
  EXPECT_EQ(unmet.status, 1);
  EXPECT_EQ(unmet.out, "");
  EXPECT_NE(unmet.err.find("sorvik: no kin for 'c.c' \xC2\xB7 nearest 1.0000 (none) \xC2\xB7 2 scored \xC2\xB7 "
                           "2 withheld\n"
                           "sorvik: note: 2 row(s) scored below --min-grade strong; the best was none\n"),
            std::string::npos)
      << unmet.err;

  // Withheld rows leave room under --top for later ones.
  RunResult withheld = run({"a.c", "--min-grade", "none", "--top", "1", "--no-index"});
  EXPECT_EQ(withheld.out, "0.0000  b.c\n");
}

TEST_F(Similar, FunctionProbeComparesFunctions) {
  RunResult fn = run({"a.c#L12", "--no-index"});
  EXPECT_EQ(fn.status, 0);
  // The enclosing function starts at line 11; it is not its own neighbour,
  // the other function of its file is.
  EXPECT_EQ(fn.out.substr(0, fn.out.find('\n') + 1), "0.0000  b.c#L11\n");
  EXPECT_EQ(fn.out.find("a.c#L11"), std::string::npos);
  EXPECT_NE(fn.out.find("  a.c#L5\n"), std::string::npos);
  EXPECT_EQ(withoutTimes(fn.err).substr(0, 42), "similar: 6 function(s) (live, 0 refreshed)");
  EXPECT_NE(fn.err.find("as shapes"), std::string::npos);

  // With --unit file the function is compared with whole files on copies.
  // (--min-mass admits the function's ten byte-sketch values as a probe.)
  RunResult as_file = run({"a.c#L12", "--unit", "file", "--min-mass", "10", "--no-index"});
  EXPECT_NE(as_file.err.find("3 file(s)"), std::string::npos);
  EXPECT_NE(as_file.err.find("as copies"), std::string::npos);
  EXPECT_NE(as_file.out.find("  a.c\n"), std::string::npos);  // its own file is a row

  // A text probe when --as names a channel: nothing is left out.
  RunResult snippet = run({"--as", "shapes",
                           "int scale(int value, int factor) {\n  if (factor == 0) return 0;\n"
                           "  printf(\"scaling %d by %d\\n\", value, factor);\n  return value * factor;\n}\n",
                           "--no-index"});
  EXPECT_EQ(snippet.status, 0);
  EXPECT_NE(snippet.err.find("3 file(s)"), std::string::npos);
}

// A three-line function has too few shingles to fingerprint: measured
// against a larger function that happens to hold its few values it lands at
// distance 0 by sample arithmetic. It is answered with a note, never rows.
constexpr std::string_view kTinyList =
    "typedef struct client client;\n"
    "void push_generic(client *c, int where, int only_existing);\n"
    "\n"
    "void lpush_x(client *c) {\n"
    "    push_generic(c, HEAD, 1);\n"
    "}\n"
    "\n"
    "void rpush_x(client *c) {\n"
    "    push_generic(c, TAIL, 1);\n"
    "}\n"
    "\n"
    "int twice(int v) {\n"
    "    return v + v;\n"
    "}\n";

// Its opening function holds every value of the tiny probe's silhouette.
constexpr std::string_view kReader =
    "typedef struct state state;\n"
    "\n"
    "static int open_reader(state *s) {\n"
    "    check_arg(s, 1);\n"
    "    check_arg(s, 2);\n"
    "    set_top(s, 2);\n"
    "    push_number(s, 0);\n"
    "    push_closure(s, reader_step, 3);\n"
    "    return 1;\n"
    "}\n"
    "\n"
    "static int close_reader(state *s) {\n"
    "    int open = check_flag(s, 1, 0);\n"
    "    if (!open) return report_error(s, \"reader closed\");\n"
    "    release_buffer(s, current_buffer(s), 1);\n"
    "    return 0;\n"
    "}\n";

TEST_F(Similar, ProbeTooSmallToFingerprintIsAnsweredWithANote) {
  project_.write("list.c", kTinyList);
  project_.write("reader.c", kReader);
  const std::string shapes_note =
      "sorvik: note: the probe is too small to compare as shapes \xE2\x80\x94 5 silhouette values, under the "
      "floor of 8; below it a distance is arithmetic, not kinship\n";
  const std::string whole_file = "sorvik: try sorvik similar list.c \xE2\x80\x94 the whole file holds enough to compare\n";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"list.c#L5"}, {}, shapes_note + whole_file},
      {{"list.c#L5", "--json"}, {}, shapes_note + whole_file},
      {{"list.c#L5"}, {{"VOKA_HINTS", "0"}}, shapes_note},
      {{"list.c#L5", "--as", "twins"},
       {},
       "sorvik: note: the probe is too small to compare as twins \xE2\x80\x94 5 silhouette values and 1 "
       "byte-sketch value, under the floors of 8 and 16; below them a distance is arithmetic, not kinship\n" +
           whole_file},
      // A given --min-mass is the floor the probe answers to as well.
      {{"list.c#L5", "--min-mass", "6"},
       {},
       "sorvik: note: the probe is too small to compare as shapes \xE2\x80\x94 5 silhouette values, under the "
       "floor of 6; below it a distance is arithmetic, not kinship\n" +
           whole_file},
      {{"--as", "shapes", "v = f(v);"},
       {},
       "sorvik: note: the probe is too small to compare as shapes \xE2\x80\x94 1 silhouette value, under the "
       "floor of 8; below it a distance is arithmetic, not kinship\n"
       "sorvik: try the text without --as \xE2\x80\x94 recall prices a snippet of any size by coding gain\n"},
  };
  auto check = [&](const char* road) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(road) + " " + c.args[0] + " " + (c.args.size() > 2 ? c.args[2] : ""));
      RunResult result = run(c.args, c.env);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, c.err);
    }
  };
  check("live");
  index();
  check("atlas");
}

// The same arithmetic from the other side: a probe with the mass meets the
// tiny functions of the population at distance 0 unless they stay out of it,
// even when the line floor is lowered to let them in. Lifting the mass floor
// shows what they would have been.
TEST_F(Similar, SubMassUnitsAreNeverRows) {
  project_.write("list.c", kTinyList);
  project_.write("reader.c", kReader);
  auto check = [&](const char* road) {
    SCOPED_TRACE(road);
    RunResult kept = run({"reader.c#L3", "--min-lines", "1", "--json"});
    EXPECT_EQ(kept.status, 0);
    EXPECT_EQ(kept.out.rfind("{\"unit\":\"reader.c#L12\",\"distance\":0.8000,\"grade\":\"none\"", 0), 0u)
        << kept.out;
    EXPECT_EQ(kept.out.find("list.c"), std::string::npos) << kept.out;
    RunResult lifted = run({"reader.c#L3", "--min-lines", "1", "--min-mass", "1", "--json"});
    EXPECT_EQ(lifted.out.rfind("{\"unit\":\"list.c#L4\",\"distance\":0.0000,\"grade\":\"identical\"", 0), 0u)
        << lifted.out;
  };
  check("live");
  index();
  check("atlas");
}

// A step the note names is one that answers: the whole file only when it
// has the bytes, the other channel only when its fingerprint suffices.
TEST_F(Similar, TheNoteNamesOnlyStepsThatAnswer) {
  RunResult as_file = run({"a.c#L12", "--unit", "file", "--no-index"});
  EXPECT_EQ(as_file.status, 1);
  EXPECT_EQ(as_file.out, "");
  EXPECT_EQ(as_file.err,
            "sorvik: note: the probe is too small to compare as copies \xE2\x80\x94 10 byte-sketch values, under "
            "the floor of 16; below it a distance is arithmetic, not kinship\n"
            "sorvik: try sorvik similar a.c \xE2\x80\x94 the whole file holds enough to compare\n"
            "sorvik: try --as shapes \xE2\x80\x94 its structure holds enough to compare\n");
  EXPECT_EQ(run({"a.c", "--no-index"}).status, 0);
  EXPECT_EQ(run({"a.c#L12", "--unit", "file", "--as", "shapes", "--no-index"}).status, 0);

  project_.write("tiny.c", "void f(client *c) {\n    g(c, 1);\n}\n");
  RunResult tiny = run({"tiny.c#L2", "--no-index"});
  EXPECT_EQ(tiny.status, 1);
  EXPECT_EQ(tiny.out, "");
  EXPECT_EQ(tiny.err,
            "sorvik: note: the probe is too small to compare as shapes \xE2\x80\x94 4 silhouette values, under the "
            "floor of 8; below it a distance is arithmetic, not kinship\n");
}

TEST_F(Similar, AtlasAndLiveRoadsPrintTheSameRows) {
  project_.write("lib/d.c", std::string(kC) + "int extra(void) { return 1; }\n");
  const std::vector<std::vector<std::string>> queries = {
      {"a.c"},           {"./a.c", "--as", "twins"}, {"c.c", "--as", "any", "--json"},
      {"c.c", "--as", "shapes"}, {"a.c#L6"},         {"c.c", "./lib/"},
      {"a.c#L12", "--unit", "file", "--min-mass", "10"},
  };
  std::vector<std::string> live;
  for (auto args : queries) {
    args.push_back("--no-index");
    live.push_back(run(args).out);
  }
  index();
  for (std::size_t q = 0; q < queries.size(); ++q) {
    RunResult warm = run(queries[q]);
    EXPECT_EQ(warm.out, live[q]) << queries[q][0];
    EXPECT_FALSE(warm.out.empty()) << queries[q][0];
  }
  RunResult summary = run({"a.c"});
  EXPECT_EQ(withoutTimes(summary.err),
            "similar: 4 file(s) (atlas, 0 refreshed) \xC2\xB7 as copies \xC2\xB7 3 scored \xC2\xB7 <ms>\n");
}

TEST_F(Similar, QueryLensTracesThePhases) {
  RunResult traced = run({"a.c", "--no-index"}, {{"VOKA_TRACE", "query"}});
  std::string err = testing::regexReplaced(traced.err, "[0-9]+\\.[0-9] ms", "<ms>");
  EXPECT_NE(err.find("similar phase: resolve <ms>\nsimilar phase: bytes <ms>\nsimilar phase: score+sort <ms>\n"),
            std::string::npos)
      << err;
}

}  // namespace
}  // namespace sorvik
