// `patterns` end to end: usage texts, rows, groups and summaries, the same
// rows whatever the accelerators, read elision through a warm index, and
// bad input.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/run_sorvik.h"
#include "support/temp_dir.h"
#include "support/voka_writer.h"

namespace sorvik {
namespace {

using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;

// The exact usage text: a missing pattern, roots without a pattern and a pattern file with no
// lines must all print it byte for byte.
const std::string kUsage =
    "usage: sorvik patterns -e P [-e P\xE2\x80\xA6] [-f FILE] [-F] [-i] [--by pattern|file] [--under GLOB] "
    "[--top N] [--json] [ROOT...]\n";
// The one message for every refused pattern, whether unsupported syntax, an over-large repetition
// or a program past the compile's bound; under -F the same texts run as literals.
const std::string kOutsideLinearTime = "a pattern is outside orbanex's linear-time syntax (try -F, or simplify)\n";

// The milliseconds of a summary vary: every number before " ms" or after
// "\"ms\":" becomes T.
std::string maskMs(std::string text) {
  // Each key is searched left to right, and the digits just before each hit are walked back over;
  // for " ms" any such digits are masked, for "}" only digits that follow "\"ms\":", so JSON
  // counts such as "rows":2 stay; "12 ms" becomes "T ms" and "\"ms\":37}" becomes "\"ms\":T}".
  for (const std::string key : {" ms", "}"}) {
    std::size_t at = 0;
    while ((at = text.find(key, at)) != std::string::npos) {
      std::size_t begin = at;
      while (begin > 0 && text[begin - 1] >= '0' && text[begin - 1] <= '9') --begin;
      // begin >= 5 keeps the compare from starting before the text's first byte.
      const bool is_ms = key == " ms" || (begin >= 5 && text.compare(begin - 5, 5, "\"ms\":") == 0);
      if (is_ms && begin < at) {
        text.replace(begin, at - begin, "T");
        // The digits collapsed to one T, so the search resumes from begin; the old at would now
        // point past the key.
        at = begin + 1 + key.size();
      } else {
        // No digits before the key, or a "}" not after "\"ms\":": step over the key and leave the
        // text as it is.
        at += key.size();
      }
    }
  }
  return text;
}

// Each test gets a fresh project directory and a separate home directory, so runs see no other
// test's files or index.
struct Project {
  TempDir dir;
  TempDir home;

  // Prepends the verb; env entries apply to this run only, and relative roots such as "a.txt"
  // resolve inside dir, as the rows show.
  RunResult run(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) const {
    args.insert(args.begin(), "patterns");
    return testing::runSorvik(args, RunOptions{dir.path(), home.path(), std::move(env), ""});
  }

  // Builds the .voka index over roots, by default the whole project; call it after the files are
  // written, since a file written later is read again (see WarmIndexSkipsFilesThatCannotMatch).
  void writeWarm(std::vector<std::string> roots = {"."}) const {
    dir.mkdir(".voka");
    testing::writeWarmTree(dir.path(), std::move(roots));
  }
};

// The text summary as maskMs leaves it: pattern count, files read over files seen, rows, then the
// masked time.
std::string summary(int patterns, int read, int total, int rows) {
  return "patterns: " + std::to_string(patterns) + " pattern(s) \xC2\xB7 " + std::to_string(read) + "/" +
         std::to_string(total) + " files \xC2\xB7 " + std::to_string(rows) + " row(s) \xC2\xB7 T ms\n";
}

TEST(PatternsVerb, UsageErrors) {
  Project p;
  p.dir.write("empty.txt", "");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // A pattern file with no lines leaves no patterns and gets the usage text like none at all;
  // "-ei" is not split into two flags, and the "--top=5" form is not accepted.
  const Case cases[] = {
      {{}, kUsage},
      {{"src", "."}, kUsage},
      {{"-f", "empty.txt"}, kUsage},
      {{"-e"}, "-e needs a pattern\n"},
      {{"-e", "a", "-e"}, "-e needs a pattern\n"},
      {{"-f"}, "-f needs a file\n"},
      {{"-f", "nope.txt"}, "cannot read pattern file nope.txt: FileNotFound\n"},
      {{"-e", "a", "--by"}, "--by needs pattern|file\n"},
      {{"-e", "a", "--by", "files"}, "--by: pattern or file, not files\n"},
      {{"-e", "a", "--under"}, "--under needs a glob\n"},
      {{"-e", "a", "--top"}, "--top needs a number\n"},
      {{"-e", "a", "--top", "5x"}, "--top: bad number: 5x\n"},
      {{"-e", "a", "--top", "_5"}, "--top: bad number: _5\n"},
      {{"-e", "a", "-x"}, "sorvik patterns: unknown flag -x\n"},
      {{"-e", "a", "-"}, "sorvik patterns: unknown flag -\n"},
      {{"-ei", "a"}, "sorvik patterns: unknown flag -ei\n"},
      {{"-e", "a", "--top=5"}, "sorvik patterns: unknown flag --top=5\n"},
      {{"-e", "(?=a)"}, kOutsideLinearTime},
      {{"-e", "\\1"}, kOutsideLinearTime},
      {{"-e", "a{1001}"}, kOutsideLinearTime},
      {{"-e", "(?i)a"}, kOutsideLinearTime},
      {{"-e", "\\p{Grek}"}, kOutsideLinearTime},
      {{"-e", "ok", "-e", "(?=a)"}, kOutsideLinearTime},
      // Programs past the compile's bound are refused at once.
      {{"-e", "\\w{146}"}, kOutsideLinearTime},
      {{"-i", "-e", "(ABCDEFG){1000}{1000}"}, kOutsideLinearTime},
      {{"-i", "-e", "\\p{L}{500}\\p{N}{500}"}, kOutsideLinearTime},
  };
  // Every case must exit 2, print exactly its message and nothing on stdout; shown joins the
  // arguments so a failure names its case.
  for (const Case& c : cases) {
    RunResult r = p.run(c.args);
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_EQ(r.err, c.err) << shown;
    EXPECT_EQ(r.out, "") << shown;
  }
}

// Caseless patterns at the instruction cap compile and find their rows;
// one repetition more is refused at once with the usual message.
TEST(PatternsVerb, CaselessPatternsAtTheCompileBound) {
  Project p;
  p.dir.write("t.txt", std::string(262000, 'A') + "\n" + std::string(200, 'x') + "\n");
  struct Case {
    std::string pattern;
    std::string out;
  };
  const Case kCases[] = {
      {"a{1000}{262}", "t.txt:1\ta{1000}{262}\n"},
      {"(\\bA|x){1000}{65}", ""},
      {"((0}){1000}){131}", ""},
      {"\\w{145}", "t.txt:1\t\\w{145}\nt.txt:2\t\\w{145}\n"},
      {"\\p{L}{164}", "t.txt:1\t\\p{L}{164}\nt.txt:2\t\\p{L}{164}\n"},
  };
  for (const Case& c : kCases) {
    RunResult r = p.run({"-i", "-e", c.pattern, "t.txt"});
    EXPECT_EQ(r.status, 0) << c.pattern << r.err;
    EXPECT_EQ(r.out, c.out) << c.pattern;
  }
  // Each text is one repetition past its case above (the \w case is refused in UsageErrors), and
  // each is refused with status 2.
  for (const char* past : {"a{1000}{263}", "(\\bA|x){1000}{66}", "((0}){1000}){132}", "\\p{L}{165}"}) {
    RunResult r = p.run({"-i", "-e", past, "t.txt"});
    EXPECT_EQ(r.status, 2) << past;
    EXPECT_EQ(r.err, kOutsideLinearTime) << past;
    EXPECT_EQ(r.out, "") << past;
  }
}

TEST(PatternsVerb, RefusedTextsRunAsLiteralsUnderF) {
  Project p;
  p.dir.write("t.txt", "x (?=a) y\n\\1\na{1001}\n(?i)a\n\\p{Grek}\n");
  // Under -F each of the five texts is a literal, and each sits on its own line of t.txt.
  RunResult r = p.run({"-F", "-e", "(?=a)", "-e", "\\1", "-e", "a{1001}", "-e", "(?i)a", "-e", "\\p{Grek}", "t.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "t.txt:1\t(?=a)\nt.txt:2\t\\1\nt.txt:3\ta{1001}\nt.txt:4\t(?i)a\nt.txt:5\t\\p{Grek}\n");
}

TEST(PatternsVerb, RowsAndSummaryAsTextAndJson) {
  Project p;
  p.dir.write("a.txt", "foo\nbar foo\n");
  RunResult text = p.run({"-e", "foo", "a.txt"});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out, "a.txt:1\tfoo\na.txt:2\tfoo\n");
  EXPECT_EQ(maskMs(text.err), summary(1, 1, 1, 2));

  RunResult json = p.run({"-e", "foo", "--json", "a.txt"});
  EXPECT_EQ(json.status, 0);
  // pattern_id is the pattern's position among those given, 0 for the only one.
  EXPECT_EQ(json.out,
            "{\"path\":\"a.txt\",\"line\":1,\"pattern_id\":0,\"pattern\":\"foo\"}\n"
            "{\"path\":\"a.txt\",\"line\":2,\"pattern_id\":0,\"pattern\":\"foo\"}\n");
  const std::string json_summary =
      "{\"verb\":\"patterns\",\"patterns\":1,\"read_files\":1,\"total_files\":1,\"rows\":2,\"ms\":T}\n";
  EXPECT_EQ(maskMs(json.err), json_summary);

  // The trace format decides the summary's form when it is set.
  RunResult json_text = p.run({"-e", "foo", "--json", "a.txt"}, {{"VOKA_TRACE_FORMAT", "text"}});
  EXPECT_EQ(json_text.out, json.out);
  EXPECT_EQ(maskMs(json_text.err), summary(1, 1, 1, 2));
  RunResult text_json = p.run({"-e", "foo", "a.txt"}, {{"VOKA_TRACE_FORMAT", "json"}});
  EXPECT_EQ(text_json.out, text.out);
  EXPECT_EQ(maskMs(text_json.err), json_summary);
}

TEST(PatternsVerb, NoHitIsStillSuccess) {
  Project p;
  p.dir.write("a.txt", "nothing\n");
  RunResult r = p.run({"-e", "absent", "."});
  // Zero rows still exit 0, and the summary still counts the one file read.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(maskMs(r.err), summary(1, 1, 1, 0));
}

TEST(PatternsVerb, OrderTopGroupsAndUnder) {
  Project p;
  p.dir.write("src/a.c", "foo\nbar\nfoo bar\n");
  p.dir.write("src/b.c", "bar\nbar\nbar\nbar foo\n");
  p.dir.write("a-b.c", "foo\n");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"-e", "bar", "-e", "foo"},
       "a-b.c:1\tfoo\nsrc/a.c:1\tfoo\nsrc/a.c:2\tbar\nsrc/a.c:3\tbar\nsrc/a.c:3\tfoo\nsrc/b.c:1\tbar\n"
       "src/b.c:2\tbar\nsrc/b.c:3\tbar\nsrc/b.c:4\tbar\nsrc/b.c:4\tfoo\n"},
      {{"-e", "bar", "-e", "foo", "--top", "+1_0"},
       "a-b.c:1\tfoo\nsrc/a.c:1\tfoo\nsrc/a.c:2\tbar\nsrc/a.c:3\tbar\nsrc/a.c:3\tfoo\nsrc/b.c:1\tbar\n"
       "src/b.c:2\tbar\nsrc/b.c:3\tbar\nsrc/b.c:4\tbar\nsrc/b.c:4\tfoo\n"},
      {{"-e", "bar", "-e", "foo", "--top", "1"}, "a-b.c:1\tfoo\n"},
      {{"-e", "foo", "--top", "-0", "src"}, "src/a.c:1\tfoo\nsrc/a.c:3\tfoo\nsrc/b.c:4\tfoo\n"},
      {{"-e", "bar", "-e", "foo", "--top", "0", "--under", "b.c"},
       "src/b.c:1\tbar\nsrc/b.c:2\tbar\nsrc/b.c:3\tbar\nsrc/b.c:4\tbar\nsrc/b.c:4\tfoo\n"},
      {{"-e", "bar", "-e", "foo", "--by", "file"}, "5\tsrc/b.c\n4\tsrc/a.c\n1\ta-b.c\n"},
      {{"-e", "bar", "-e", "foo", "--by", "pattern"}, "6\tbar\n4\tfoo\n"},
      {{"-e", "foo", "-e", "bar", "--by", "pattern", "--top", "1"}, "6\tbar\n"},
      {{"-e", "bar", "-e", "foo", "--by", "file", "--json"},
       "{\"label\":\"src/b.c\",\"count\":5}\n{\"label\":\"src/a.c\",\"count\":4}\n{\"label\":\"a-b.c\",\"count\":1}\n"},
      {{"-e", "bar", "--under", "nothing/"}, ""},
      {{"-e", "foo", "./src"}, "./src/a.c:1\tfoo\n./src/a.c:3\tfoo\n./src/b.c:4\tfoo\n"},
      {{"-e", "foo", "src"}, "src/a.c:1\tfoo\nsrc/a.c:3\tfoo\nsrc/b.c:4\tfoo\n"},
      {{"-e", "foo", "."}, "./a-b.c:1\tfoo\n./src/a.c:1\tfoo\n./src/a.c:3\tfoo\n./src/b.c:4\tfoo\n"},
      // The current directory however spelled, never the file system's root.
      {{"-e", "foo", ".//"}, "./a-b.c:1\tfoo\n./src/a.c:1\tfoo\n./src/a.c:3\tfoo\n./src/b.c:4\tfoo\n"},
      {{"-e", "foo", ".///"}, "./a-b.c:1\tfoo\n./src/a.c:1\tfoo\n./src/a.c:3\tfoo\n./src/b.c:4\tfoo\n"},
      {{"-e", "foo", "src/.//"}, "src/a.c:1\tfoo\nsrc/a.c:3\tfoo\nsrc/b.c:4\tfoo\n"},
  };
  // For --by, src/b.c has 4 bar plus 1 foo = 5 and src/a.c 2 + 2 = 4, listed by count; bar totals
  // 2 + 4 = 6 and leads even when foo is given first; roots keep their spelling ("./src" stays,
  // "." adds "./"); the summary below counts those 6 bar hits over 3 files.
  for (const Case& c : cases) {
    RunResult r = p.run(c.args);
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    EXPECT_EQ(r.status, 0) << shown << r.err;
    EXPECT_EQ(r.out, c.out) << shown;
  }
  // --under drops rows, never the count of hits.
  EXPECT_EQ(maskMs(p.run({"-e", "bar", "--under", "nothing/"}).err), summary(1, 3, 3, 6));
}

TEST(PatternsVerb, HyperlinkScopeDecidesHowMuchOfTheLocationIsLinked) {
  Project p;
  p.dir.write("a.txt", "foo\n");
  // The sequence that ends a terminal hyperlink; where it falls in the tail shows how much of the
  // location was linked.
  const std::string close = "\x1b]8;;\x1b\\";
  struct Case {
    const char* scope;
    std::string tail;
  };
  for (const Case& c : {Case{"path", "a.txt" + close + ":1\tfoo\n"}, Case{"prefix", "a.txt:1" + close + "\tfoo\n"},
                        Case{"row", "a.txt:1" + close + "\tfoo\n"}}) {
    // Only the tail and the opening bytes are checked, so the link target between them is not
    // pinned.
    RunResult r = p.run({"-e", "foo", "a.txt"}, {{"VOKA_HYPERLINK", "always"}, {"VOKA_HYPERLINK_SCOPE", c.scope}});
    ASSERT_GE(r.out.size(), c.tail.size()) << c.scope;
    EXPECT_EQ(r.out.substr(r.out.size() - c.tail.size()), c.tail) << c.scope;
    EXPECT_EQ(r.out.substr(0, 4), "\x1b]8;") << c.scope;
  }
  // NDJSON rows carry no link sequences even when links are forced.
  EXPECT_EQ(p.run({"-e", "foo", "--json", "a.txt"}, {{"VOKA_HYPERLINK", "always"}}).out,
            "{\"path\":\"a.txt\",\"line\":1,\"pattern_id\":0,\"pattern\":\"foo\"}\n");
}

// The empty pattern matches every line, as it does for grep.
TEST(PatternsVerb, PatternFileLinesWithCrlfTakeTheirPlaces) {
  Project p;
  // CRLF endings, a blank line and a last line without a newline: the CRs are dropped, giving
  // patterns a, empty and b with ids 1 to 3 after the -e pattern's 0.
  p.dir.write("pats", "a\r\n\r\nb");
  p.dir.write("t/x.txt", "a\n\nb\n");
  RunResult r = p.run({"-e", "b", "-f", "pats", "--json", "t"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"path\":\"t/x.txt\",\"line\":1,\"pattern_id\":1,\"pattern\":\"a\"}\n"
            "{\"path\":\"t/x.txt\",\"line\":1,\"pattern_id\":2,\"pattern\":\"\"}\n"
            "{\"path\":\"t/x.txt\",\"line\":2,\"pattern_id\":2,\"pattern\":\"\"}\n"
            "{\"path\":\"t/x.txt\",\"line\":3,\"pattern_id\":0,\"pattern\":\"b\"}\n"
            "{\"path\":\"t/x.txt\",\"line\":3,\"pattern_id\":2,\"pattern\":\"\"}\n"
            "{\"path\":\"t/x.txt\",\"line\":3,\"pattern_id\":3,\"pattern\":\"b\"}\n");
}

TEST(PatternsVerb, PatternAtTheCompileBoundRuns) {
  Project p;
  // 145 w's fit \w{145}, 144 do not; the bound pattern runs without -i too.
  p.dir.write("w.txt", std::string(145, 'w') + "\n" + std::string(144, 'w') + "\n");
  RunResult r = p.run({"-e", "\\w{145}", "w.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "w.txt:1\t\\w{145}\n");
}

TEST(PatternsVerb, BlankLinesMatchTheEmptyLinePattern) {
  Project p;
  p.dir.write("f.txt", "a\n\nb\n\n");
  // The final newline does not make a fifth, empty line.
  EXPECT_EQ(p.run({"-e", "^$", "f.txt"}).out, "f.txt:2\t^$\nf.txt:4\t^$\n");
}

TEST(PatternsVerb, WarmIndexSkipsFilesThatCannotMatch) {
  Project p;
  // Six fillers plus two hits make 8 files, and no filler holds the needle.
  for (int i = 0; i < 6; ++i) p.dir.write("src/f" + std::to_string(i) + ".c", "int filler_" + std::to_string(i) + ";\n");
  p.dir.write("src/hit.c", "call needle_one();\n");
  p.dir.write("docs/hit.md", "needle_one here\nab\n");
  p.writeWarm();
  const std::string rows = "docs/hit.md:1\tneedle_one\nsrc/hit.c:1\tneedle_one\n";

  RunResult warm = p.run({"-e", "needle_one"});
  EXPECT_EQ(warm.out, rows);
  EXPECT_EQ(maskMs(warm.err), summary(1, 2, 8, 2));


  // Too short for a trigram: every file is read.
  EXPECT_EQ(maskMs(p.run({"-F", "-e", "ab"}).err), summary(1, 8, 8, 1));

  // A file changed after the index is read.
  p.dir.write("src/f0.c", "needle_one again\n");
  // src/f0.c was rewritten after the index, so it is read and its new hit is a row.
  RunResult changed = p.run({"-e", "needle_one"});
  EXPECT_EQ(changed.out, "docs/hit.md:1\tneedle_one\nsrc/f0.c:1\tneedle_one\nsrc/hit.c:1\tneedle_one\n");
}

TEST(PatternsVerb, RootOutsideTheIndexRootsReadsEveryFile) {
  Project p;
  p.dir.write("src/a.c", "needle_two\n");
  p.dir.write("src/b.c", "other\n");
  p.dir.write("docs/c.md", "needle_two\n");
  p.dir.write("docs/d.md", "other\n");
  // The index covers src alone.
  p.writeWarm({"src"});
  // ./src lies inside the index roots: 1 of its 2 files is read, and docs, outside them, has both
  // read.
  EXPECT_EQ(maskMs(p.run({"-e", "needle_two", "./src"}).err), summary(1, 1, 2, 1));
  EXPECT_EQ(maskMs(p.run({"-e", "needle_two", "docs"}).err), summary(1, 2, 2, 1));
}

// Names and patterns may hold any byte: text rows show control bytes and
// bytes that are not UTF-8 escaped, so a row stays one line and nothing
// reaches the terminal as a command. NDJSON rows carry them exactly.
TEST(PatternsVerb, TextRowsEscapeNamesAndPatterns) {
  Project p;
  p.dir.write("ctl\x01\x1b[31mred.c", "word\n");
  p.dir.write("new\nline.c", "word\n");
  p.dir.write("bad\xff.c", "a\x1b[2Jb word\n");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Bad bytes show as lowercase \xNN while printable ones such as "[31m" stay; rows sort by raw
  // name bytes, b before c before n, and --by groups escape their labels the same way.
  const Case cases[] = {
      {{"-e", "word"}, "bad\\xff.c:1\tword\nctl\\x01\\x1b[31mred.c:1\tword\nnew\\x0aline.c:1\tword\n"},
      {{"-F", "-e", "a\x1b[2Jb"}, "bad\\xff.c:1\ta\\x1b[2Jb\n"},
      {{"-e", "word", "--by", "file"},
       "1\tbad\\xff.c\n1\tctl\\x01\\x1b[31mred.c\n1\tnew\\x0aline.c\n"},
      {{"-F", "-e", "a\x1b[2Jb", "--by", "pattern"}, "1\ta\\x1b[2Jb\n"},
  };
  for (const Case& c : cases) {
    RunResult r = p.run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  RunResult json = p.run({"-F", "-e", "a\x1b[2Jb", "--json"});
  EXPECT_EQ(json.out, "{\"path\":\"bad\\udbff\\udfff.c\",\"line\":1,\"pattern_id\":0,\"pattern\":\"a\\u001b[2Jb\"}\n");
}

// "--" ends the flags: what follows is a root, even when it begins with '-'.
TEST(PatternsVerb, DoubleDashEndsTheFlags) {
  Project p;
  p.dir.write("-weird/a.c", "x\n");
  p.dir.write("other.c", "x\n");
  // "-weird" after "--" is a root, so only its file gives a row and other.c is not searched.
  RunResult r = p.run({"-e", "x", "--", "-weird"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "-weird/a.c:1\tx\n");
  // A root that does not exist, and no other: its path error and status 2.
  RunResult missing = p.run({"-e", "x", "--", "--json"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "sorvik: --json: No such file or directory (os error 2)\n");
}

TEST(PatternsVerb, RowsPastOneWriteAreCutAtTheBudget) {
  Project p;
  std::string text, rows;
  // Row i is 11 bytes plus the digits of i, so all rows total 1,928,895 bytes and a 1,500,000
  // budget must cut.
  for (int i = 1; i <= 120000; ++i) {
    text += "hit\n";
    rows += "a.txt:" + std::to_string(i) + "\thit\n";
  }
  p.dir.write("a.txt", text);
  struct Case {
    std::size_t budget;
    bool cut;
  };
  // The second budget is one past the whole output, so nothing is cut.
  for (const Case c : {Case{1500000, true}, Case{rows.size() + 1, false}}) {
    RunResult r = p.run({"-e", "hit", "a.txt"}, {{"VOKA_UNCAP", "1"}, {"VOKA_MAX_OUTPUT_BYTES", std::to_string(c.budget)}});
    EXPECT_EQ(r.status, 0) << r.err;
    // The row that reaches the budget goes out whole, none after it.
    const std::string expected = c.cut ? rows.substr(0, rows.find('\n', c.budget - 1) + 1) : rows;
    EXPECT_EQ(r.out.size(), expected.size()) << c.budget;
    // EXPECT_TRUE keeps a mismatch from printing megabytes; the size check before it gives the
    // readable message.
    EXPECT_TRUE(r.out == expected) << c.budget;
    // stderr says "truncated" exactly when output was cut.
    EXPECT_EQ(r.err.find("truncated") != std::string::npos, c.cut) << r.err;
  }
}

TEST(PatternsVerb, LineDenseWithHitsGivesItsRowsOnce) {
  Project p;
  // More occurrences in one piece than a worker gathers at once.
  std::string dense;
  for (int i = 0; i < 1200000; ++i) dense += "ab";
  p.dir.write("a.txt", "x ab\n" + dense + "\nnone\nab cd\n");
  std::vector<std::string> args = {"-F"};
  for (const char* text : {"ab", "cd", "ba"}) args.insert(args.end(), {"-e", text});
  // Twenty patterns that never hit make 23 in all.
  for (int i = 0; i < 20; ++i) args.insert(args.end(), {"-e", "unused" + std::to_string(100 + i)});
  args.push_back("a.txt");
  RunResult r = p.run(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "a.txt:1\tab\na.txt:2\tab\na.txt:2\tba\na.txt:4\tab\na.txt:4\tcd\n");
}

TEST(PatternsVerb, BadInputEndsCleanly) {
  Project p;
  p.dir.write("ok.txt", "word\n");
  // The rest of the test relies on both FIFOs, so a failed mkfifo stops it here; the second name
  // holds an ESC byte.
  ASSERT_EQ(::mkfifo(p.dir.join("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(p.dir.join("fifo\x1b[2J").c_str(), 0600), 0);
  // VOKA_TRACE=fault is set for this run, and the spared-file lines checked below appear on
  // stderr.
  RunResult fifo = p.run({"-e", "word", "fifo", "fifo\x1b[2J", "ok.txt"}, {{"VOKA_TRACE", "fault"}});
  EXPECT_EQ(fifo.status, 0) << fifo.err;
  EXPECT_EQ(fifo.out, "ok.txt:1\tword\n");
  // Each FIFO is spared as Unsupported while ok.txt still gives its row and the run exits 0.
  EXPECT_NE(fifo.err.find("spared file fifo: Unsupported\n"), std::string::npos) << fifo.err;
  // The name is shown escaped, as the rows show it.
  EXPECT_NE(fifo.err.find("spared file fifo\\x1b[2J: Unsupported\n"), std::string::npos) << fifo.err;
  // No raw ESC byte reaches stderr anywhere.
  EXPECT_EQ(fifo.err.find('\x1b'), std::string::npos) << fifo.err;

  // A pattern file of 4 << 20 = 4,194,304 bytes is refused as StreamTooLong.
  p.dir.write("huge", std::string(std::size_t{4} << 20, 'a'));
  EXPECT_EQ(p.run({"-f", "huge"}).err, "cannot read pattern file huge: StreamTooLong\n");

  std::string many;
  // 100000 distinct literals w0x to w99999x, none found in "word\n": empty output, status 0.
  for (int i = 0; i < 100000; ++i) many += "w" + std::to_string(i) + "x\n";
  p.dir.write("many", many);
  RunResult lots = p.run({"-F", "-f", "many", "ok.txt"});
  EXPECT_EQ(lots.status, 0) << lots.err;
  EXPECT_EQ(lots.out, "");

  p.dir.write("new\nline.txt", "word\n");
  RunResult newline = p.run({"-e", "word", "--json", "."});
  EXPECT_EQ(newline.status, 0);
  // The root "." adds "./", and the newline in the name is escaped as \n in JSON.
  EXPECT_NE(newline.out.find("\"path\":\"./new\\nline.txt\""), std::string::npos) << newline.out;
}

}  // namespace
}  // namespace sorvik
