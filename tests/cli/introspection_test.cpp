/*
 * Checks the program's self-description: the help guide from buildHelp, the version line and the
 * JSON schema from buildSchema. The help layout is checked in-process line by line, then every way
 * of asking the binary for help must print that same text. The schema test runs the binary with
 * --schema, compares the output with buildSchema, and passes it to python3, whose script asserts
 * key order, defaults and fixed entries independently. Output caps of one byte or one token must
 * not shorten any of these texts.
 */
#include "cli/introspection.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "support/run_sorvik.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::RunOptions;
using testing::runProgram;
using testing::runSorvik;
using testing::TempDir;

// Splits at newlines with getline: a blank line in the middle gives "", and a final newline adds
// no empty element.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(Help, LayoutOfTheGuide) {
  std::string help = buildHelp();
  auto all = lines(help);
  // At least 60 lines, so the fixed indexes below exist.
  ASSERT_GE(all.size(), 60u);
  EXPECT_EQ(all[0], "sorvik — compression-as-search over the orbanex primitives");
  EXPECT_EQ(all[1], "");
  EXPECT_EQ(all[2], "ergonomics — ask the question, then choose the verb:");
  EXPECT_EQ(all[3], "  one thing -> its neighbors       similar");
  EXPECT_EQ(all[7], "  N exact patterns, one walk       patterns");
  EXPECT_EQ(all[8], "");
  EXPECT_EQ(all[9], "query verbs:");
  EXPECT_EQ(all[10], "  sorvik similar <path | path#Lnnn | text> [--as copies|twins|shapes|any]");
  EXPECT_EQ(all[11], "                 [--unit file|function] [--matching PAT]... [--min-grade G]");
  EXPECT_EQ(all[12], "                 [--top N] [--json] [--no-index] [ROOT...]");
  EXPECT_EQ(all[13], "      one probe, one ranked answer. a path scores kinship, `path#Lnnn`");
  EXPECT_NE(help.find("\nlifecycle:\n  sorvik index [--shelf]\n"
                      "      build the kinship atlas; --shelf also builds the codex quote reads\n"
                      "  sorvik status [--json]\n      atlas + shelf readiness and freshness\n"),
            std::string::npos);
  EXPECT_NE(help.find("\nfolded — the name is gone, the question is not:\n"
                      "  search      sorvik similar <text>\n"
                      "  dups        sorvik echoes --as copies\n"
                      "  clusters    sorvik echoes --as copies --shape families\n"
                      "  concepts    sorvik echoes --as shapes --shape families --unit function\n\n"
                      "channels — one vocabulary"),
            std::string::npos);
  // The fixed guide closes the text: 46 lines from "channels —" to the end.
  std::size_t guide_start = 0;
  // rfind at position 0 is a prefix test; the loop keeps the last matching line. If none matches,
  // guide_start stays 0 and the count covers the whole text.
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].rfind("channels — one vocabulary", 0) == 0) guide_start = i;
  EXPECT_EQ(all.size() - guide_start, 46u);
  EXPECT_EQ(all.back(), "  analytics read the wider index corpus, not voka's strict gitignore walk");
  // lines() drops the final newline, so the closing newline is checked on the raw text.
  EXPECT_EQ(help.back(), '\n');
}

struct IntrospectionRun {
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
};

// Each run happens in a home with no project. A bare call, --no-config, and --help followed by a
// verb all print the guide, and caps of one byte or one token leave it whole.
TEST(Help, EveryWayToAskPrintsTheSameGuide) {
  TempDir home;
  const std::string expected = buildHelp();
  const IntrospectionRun runs[] = {
      {{}, {}},
      {{"-h"}, {}},
      {{"--help"}, {}},
      {{"--no-config"}, {}},
      {{"--no-config", "--help", "similar", "x"}, {}},
      {{"--help"}, {{"VOKA_MAX_OUTPUT_BYTES", "1"}}},
      {{"-h"}, {{"VOKA_MAX_OUTPUT_TOKENS", "1"}}},
  };
  for (const auto& run : runs) {
    auto result = runSorvik(run.args, RunOptions{home.path(), home.path(), run.env, ""});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "");
  }
}

TEST(Version, PrintsOneLineWhateverFollows) {
  TempDir home;
  for (auto args : std::vector<std::vector<std::string>>{
           {"-V"}, {"--version"}, {"--version", "similar"}, {"--no-config", "--version"}}) {
    // Any arguments after the version flag are ignored, and the one-byte output cap does not cut
    // the line.
    auto result = runSorvik(args, RunOptions{home.path(), home.path(), {{"VOKA_MAX_OUTPUT_BYTES", "1"}}, ""});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "sorvik 1.2.3\n");
    EXPECT_EQ(result.err, "");
  }
}

// Checks the schema with an independent JSON parser.
constexpr const char* kSchemaCheck = R"PY(
import json, sys
raw = sys.stdin.read()
assert raw.endswith("}\n") and raw.count("\n") == 1, "one line, one newline"
s = json.loads(raw)
assert list(s) == ["tool","version","summary","verbs","retired","channels","grades",
                   "corpus_policy","warm_tier","output_stream","trace","exit_codes"], list(s)
assert s["tool"] == "sorvik" and s["version"] == "1.2.3"
assert list(s["verbs"]) == ["similar","echoes","pack","quote","patterns","index","status"]
for v in s["verbs"].values():
    assert list(v) == ["summary","args","flags"]
    for a in v["args"]: assert list(a) == ["name","type","required","description"]
    for f in v["flags"]: assert list(f) == ["name","type","default","description"], f
assert s["verbs"]["index"]["args"] == [] and s["verbs"]["status"]["args"] == []
assert s["verbs"]["status"] == {"summary":"atlas + shelf readiness and freshness; exit 0 when the atlas is ready, 1 otherwise (verbs still answer, live)","args":[],"flags":[{"name":"--json","type":"bool","default":False,"description":"one {schema_version, atlas{state, files, bytes, stale_files, built_unix_ns}, shelf{state, bytes}} object"}]}
flags = {(verb, f["name"]): f["default"] for verb, v in s["verbs"].items() for f in v["flags"]}
for key in [("similar","--min-grade"),("similar","--min-lines"),("similar","--min-mass"),
            ("similar","--matching/-e"),("patterns","-e/--regexp"),("patterns","-f/--file"),
            ("patterns","--by"),("patterns","--under"),("echoes","--min-grade")]:
    assert flags[key] is None, key
assert flags[("similar","--top")] == 20 and flags[("echoes","--top")] == 50
assert flags[("pack","--top")] == 8 and flags[("patterns","--top")] == 0
assert flags[("echoes","--max-distance")] == 0.25 and flags[("echoes","--min-echo")] == 0.15
assert '"default":0.25,' in raw and '"default":0.15,' in raw
assert list(s["retired"]) == ["search","dups","clusters","concepts"]
assert s["retired"]["dups"]["now"] == "sorvik echoes --as copies"
assert s["output_stream"] == {"results":"stdout","diagnostics":"stderr"}
assert list(s["trace"]) == ["summary","channel","env"]
assert list(s["trace"]["env"]) == ["VOKA_TRACE","VOKA_TRACE_FORMAT"]
assert s["exit_codes"] == {"0":"verb ran (rows may be empty)","1":"status: atlas unavailable","2":"usage, parse, path, or pattern error"}
print("ok")
)PY";

// The schema must be one minified line of over 10,000 bytes; the script asserts it has a single
// newline, at the end.
TEST(Schema, OneMinifiedObjectInContractOrder) {
  TempDir home;
  auto result = runSorvik({"--schema"}, RunOptions{home.path(), home.path(), {{"VOKA_MAX_OUTPUT_BYTES", "1"}}, ""});
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, buildSchema());
  EXPECT_GT(result.out.size(), 10'000u);
  // The schema goes to python3's stdin. The script prints "ok" only if every assert passes;
  // otherwise its traceback goes to stderr, which the failure message shows.
  auto check = runProgram("/usr/bin/python3", {"-c", kSchemaCheck}, RunOptions{home.path(), home.path(), {}, result.out});
  EXPECT_EQ(check.out, "ok\n") << check.err;
}

}  // namespace
}  // namespace sorvik
