/*
 * Tests the function extractor in three parts: isFunctionHeader on bare header text,
 * extractFunctionUnits on brace-family and indentation-family sources, and FunctionSpanWalk, which
 * maps a line to the function enclosing it. Most tables reduce each FunctionUnit to its first and
 * last lines through linesOf, which also checks start <= header_start < end <= text size on every
 * unit. Megabyte inputs of unbalanced braces, quotes and decorators must finish and stay in
 * bounds. buildFragments is compared across processor counts with a serial addFileFragments pass
 * over a generated corpus.
 */
#include "corpus/function_units.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace sorvik {
namespace {

// One unit's line range, 1-based and inclusive at both ends. The defaulted == and the << below let
// gtest compare and print vectors of them.
struct Lines {
  std::uint32_t first, last;
  bool operator==(const Lines&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Lines& lines) {
  return out << lines.first << "-" << lines.last;
}

// Runs the extractor on one text and keeps only the line ranges. On the way it checks that every
// unit's offsets are ordered and inside the text.
std::vector<Lines> linesOf(std::string_view path, std::string_view text) {
  std::vector<FunctionUnit> units;
  extractFunctionUnits(path, text, units);
  std::vector<Lines> lines;
  for (const FunctionUnit& unit : units) {
    EXPECT_LE(unit.start, unit.header_start);
    EXPECT_LT(unit.header_start, unit.end);
    EXPECT_LE(unit.end, text.size());
    lines.push_back({unit.first_line, unit.last_line});
  }
  return lines;
}

std::string repeat(std::string_view line, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += line;
  return out;
}

TEST(FunctionHeader, Table) {
  struct Case {
    std::string_view header;
    bool function;
  };
  // The cases mark the edges. Keywords are refused only as whole words at the start, so "iffy" and
  // "elsewhere" pass, and "} else if" passes behind its brace. fn, func, function and arrows pass
  // without parentheses. Text ending in ',' or ';', or with '=' after the call, is not a header.
  const Case cases[] = {
      {"int main(void) ", true},
      {"static int\nadd(int a,\n    int b)\n", true},
      {"func main() ", true},
      {"fn main() ", true},
      {"pub fn main() -> i32 ", true},
      {"function go", true},
      {"const f = (a) => ", true},
      {"iffy(x) ", true},
      {"f(a), g(b)", true},
      {"", false},
      {" \t\r\n", false},
      {"if (x) ", false},
      {"if(x)", false},
      {"for (;;) ", false},
      {"while(x)", false},
      {"switch (x) ", false},
      {"match x ", false},
      {"catch (e) ", false},
      {"else ", false},
      {"elsewhere(x)", false},
      {"} else if (x) ", true},  // a leading '}' hides the keyword
      {"do ", false},
      {"defer f() ", false},
      {"struct s ", false},
      {"(void) x", false},
      {"x = f(a)", true},
      {"f(a) = x", false},
      {"f(a),", false},
      {"f(a);", false},
      {")(", false},
      {"x fn ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isFunctionHeader(c.header), c.function) << c.header;
}

TEST(FunctionUnits, BraceFamily) {
  struct Case {
    const char* name;
    std::string_view path;
    std::string text;
    std::vector<Lines> units;
  };
  // A unit runs from its signature's first line to its closing brace, and nested braces stay
  // inside it. Control blocks and struct bodies are not units. The start climbs over up to 16
  // lines above the header, such as "public:" or "static int", but not over a comment or '#' line,
  // nor past "int x;". The family comes from an exact, case-sensitive extension. A path with none,
  // or whose last dot lies in a directory name, gets no units.
  const Case cases[] = {
      {"main", "a.c", "int main(void) {\n  return 0;\n}\n", {{1, 3}}},
      {"inner if is part of the unit", "a.c",
       "void f(void) {\n  if (x) {\n    y();\n  }\n}\n", {{1, 5}}},
      {"top-level if and else", "a.c", "if (x) {\n} else {\n}\n", {}},
      {"struct body", "a.c", "struct s {\n  int a;\n};\n", {}},
      {"method inside a class", "a.cpp",
       "class K {\npublic:\n  int get() const {\n    return v;\n  }\n};\n", {{2, 5}}},
      {"function in a namespace", "a.cc", "namespace n {\nint f() {\n}\n}\n", {{2, 3}}},
      {"braces in literals and comments", "a.c",
       "void f() {\n  char c = '}';\n  s = \"}\\\"}\";\n  // }\n  # }\n  /* } */\n}\n"
       "int g() {\n}\n",
       {{1, 7}, {8, 9}}},
      {"signature over several lines", "a.c",
       "// adds\nstatic int\nadd(int a,\n    int b)\n{\n  return a + b;\n}\n", {{2, 7}}},
      {"preprocessor line above", "a.h", "#define X 1\nint f() { return X; }\n", {{2, 2}}},
      {"arrow function", "a.js", "const f = (a) => {\n  return a;\n};\n", {{1, 3}}},
      {"go func", "a.go", "package p\n\nfunc main() {\n}\n", {{3, 4}}},
      {"rust fn", "a.rs", "pub fn f() -> u8 {\n    1\n}\n", {{1, 3}}},
      {"two on one line", "a.c", "int a() { return 1; } int b() { return 2; }\n", {{1, 1}, {1, 1}}},
      {"if after a one-line function", "a.js", "function a() { } if (x) { y(); }\n", {{1, 1}}},
      {"unbalanced opener", "a.c", "int f() {\n", {}},
      {"extra closers", "a.c", "int f() {\n}\n}\n}\nint g() {\n", {{1, 2}}},
      {"last line without newline", "a.c", "int f() {\n}", {{1, 2}}},
      {"climb stops after 16 lines", "a.c", repeat("  b\n", 17) + "g(x) {\n}\n", {{2, 19}}},
      {"climb reaches the first line", "a.c", repeat("  b\n", 15) + "g(x) {\n}\n", {{1, 17}}},
      {"no family", "Makefile", "all() {\n}\n", {}},
      {"extension compared exactly", "a.C", "int f() {\n}\n", {}},
      {"last dot decides", "src.d/readme", "int f() {\n}\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(linesOf(c.path, c.text), c.units) << c.name;
}

TEST(FunctionUnits, BraceOffsets) {
  // The expected values read as start, end, header_start, first_line, last_line.
  std::string text = "int x;\nint f() {\n}\n\nint a() { } int b() { }\n";
  std::vector<FunctionUnit> units;
  extractFunctionUnits("a.c", text, units);
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[0], (FunctionUnit{7, 19, 7, 2, 3}));
  // The first of two functions on one line ends at its '}', the second
  // starts right after it.
  std::size_t close = text.find('}', 20);
  EXPECT_EQ(units[1], (FunctionUnit{20, close + 1, 20, 5, 5}));
  // The second unit begins at the space right after a()'s brace, with its header starting at the
  // same byte. It runs to the text's end, taking the trailing newline.
  EXPECT_EQ(units[2], (FunctionUnit{close + 1, text.size(), close + 1, 5, 5}));
}

TEST(FunctionUnits, IndentationFamily) {
  struct Case {
    const char* name;
    std::string_view path;
    std::string_view text;
    std::vector<Lines> units;
  };
  // A def's unit begins at the first decorator stacked directly above it. A blank line or a
  // decorator at another depth breaks that climb. The unit ends at the last non-blank line
  // indented deeper than the def. A continuation line no deeper than the def ends the unit at its
  // header. Nested defs stay inside the outer unit, while methods of a class are units of their
  // own.
  const Case cases[] = {
      {"decorators", "a.py", "@dec\n@dec2(x)\ndef f():\n    return 1\n\n\nx = 2\n", {{1, 4}}},
      {"blank line before def", "a.py", "@dec\n\ndef f():\n    pass\n", {{3, 4}}},
      {"decorator of another depth", "a.py", "  @dec\ndef f():\n  pass\n", {{2, 3}}},
      {"nested def", "a.py", "def outer():\n    def inner():\n        pass\n    return inner\n",
       {{1, 4}}},
      {"methods", "a.pyi", "class K:\n    def a(self):\n        pass\n\n    @property\n    def b(self):\n"
       "        pass\n", {{2, 3}, {5, 7}}},
      {"shallow continuation", "a.py", "def f(a,\nb):\n    pass\n", {{1, 1}}},
      {"async def with tab", "a.pyx", "async def g():\n\tawait x\n", {{1, 2}}},
      {"blank lines inside and after", "a.py", "def f():\n    a\n\n    b\n\n\nc\n", {{1, 4}}},
      {"last line without newline", "a.py", "def f():\n    a", {{1, 2}}},
      {"crlf lines", "a.py", "def f():\r\n    a\r\n\r\nb\r\n", {{1, 2}}},
      {"not a def", "a.py", "def\ndefine()\n    x\n", {}},
      {"upper-case extension", "a.PY", "def f():\n    a\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(linesOf(c.path, c.text), c.units) << c.name;

  std::string_view text = "@d\ndef f():\n    a\n\nx\n";
  std::vector<FunctionUnit> units;
  extractFunctionUnits("a.py", text, units);
  ASSERT_EQ(units.size(), 1u);
  // The unit starts at the decorator at byte 0, and its header starts at byte 3, after "@d\n". It
  // ends at 18, just past "    a\n", so the blank line that follows is left out.
  EXPECT_EQ(units[0], (FunctionUnit{0, 18, 3, 1, 3}));
}

TEST(FunctionUnits, BadInputEndsWithoutBlowUp) {
  // Each input is about 4 MiB. The loop asserts only that extraction returns and keeps every end
  // inside the text, so quadratic work on any of them shows as a hang rather than a failed check.
  const std::size_t big = 4u << 20;
  std::vector<std::pair<std::string_view, std::string>> inputs = {
      {"a.js", std::string(big, '{')},
      {"a.js", std::string(big, '}')},
      {"a.js", repeat("f(){", static_cast<int>(big / 4))},
      {"a.js", repeat("a(){}", static_cast<int>(big / 5))},
      {"a.c", repeat("x(", static_cast<int>(big / 4)) + "{" + std::string(big / 2, ' ') + "}"},
      {"a.c", std::string(big, '\0') + "int f() {}"},
      {"a.c", repeat("\"", 3) + std::string(big, 'x')},
      {"a.py", repeat("def f():", static_cast<int>(big / 8))},
      {"a.py", repeat("@d\n", static_cast<int>(big / 6)) + "def f():\n x\n"},
      {"a.py", std::string(big, '\n')},
  };
  for (const auto& [path, text] : inputs) {
    std::vector<FunctionUnit> units;
    extractFunctionUnits(path, text, units);
    for (const FunctionUnit& unit : units) ASSERT_LE(unit.end, text.size());
  }
  // Units of one long line stay disjoint, so their silhouettes cost linear time.
  std::string line = repeat("a(){}", 20'000);
  FragmentSet set;
  addFileFragments(set, "a.js", line);
  // One fragment range per "a(){}" unit, 20,000 in all, each starting no earlier than the previous
  // one ends.
  ASSERT_EQ(set.ranges.size(), 20'000u);
  for (std::size_t i = 1; i < set.ranges.size(); ++i)
    ASSERT_LE(set.ranges[i - 1].end, set.ranges[i].start);
}

TEST(FunctionUnits, Labels) {
  EXPECT_EQ(unitLabel("src/a.c", 12), "src/a.c#L12");
  EXPECT_EQ(unitLabel("", 0), "#L0");
}

// A corpus of generated C and Python files of varied size.
struct Corpus {
  std::vector<std::string> texts;
  std::vector<std::string> paths;
};

// Generates files until total_bytes is reached, so the last file overshoots it. Every third file
// is Python with decorated defs, and the rest are brace-style C text. Half of the C-text files get
// a .txt path, which has no function family. The fixed seed 42 builds the same corpus on every
// run.
Corpus makeCorpus(std::size_t total_bytes) {
  std::mt19937_64 rng(42);
  Corpus corpus;
  std::size_t bytes = 0;
  for (int file = 0; bytes < total_bytes; ++file) {
    bool python = file % 3 == 0;
    std::string text;
    int functions = static_cast<int>(rng() % 60);
    for (int f = 0; f < functions; ++f) {
      int body = 1 + static_cast<int>(rng() % 30);
      if (python) {
        text += "@cached\ndef f" + std::to_string(f) + "(a, b):\n";
        for (int l = 0; l < body; ++l) text += "    x = a * " + std::to_string(rng() % 100) + "\n";
        text += "\n";
      } else {
        text += "static int f" + std::to_string(f) + "(int a) {\n";
        for (int l = 0; l < body; ++l) text += "  if (a > " + std::to_string(rng() % 9) + ") { a--; }\n";
        text += "}\n\n";
      }
    }
    // rng() % 60 can give zero functions. Such a file gets one plain line so that no text is
    // empty, and it adds no units.
    if (text.empty()) text = "x\n";
    bytes += text.size();
    corpus.paths.push_back("dir" + std::to_string(file % 7) + "/f" + std::to_string(file) +
                           (python ? ".py" : file % 3 == 1 ? ".c" : ".txt"));
    corpus.texts.push_back(std::move(text));
  }
  return corpus;
}

TEST(FragmentSet, ParallelBuildEqualsSerialPass) {
  Corpus corpus = makeCorpus(6u << 20);
  std::vector<std::string_view> texts(corpus.texts.begin(), corpus.texts.end());
  std::vector<std::string_view> paths(corpus.paths.begin(), corpus.paths.end());

  FragmentSet serial;
  for (std::size_t i = 0; i < texts.size(); ++i) addFileFragments(serial, paths[i], texts[i]);
  ASSERT_GT(serial.ranges.size(), 1000u);
  ASSERT_LT(serial.paths.size(), paths.size());  // files without units add no path

  // Every processor count must give the serial pass's paths, file ids, ranges and silhouettes in
  // the same order, so the parallel build has to keep file order when it merges.
  for (unsigned processors : {1u, 2u, 8u, 16u, 64u}) {
    FragmentSet built = buildFragments(texts, paths, processors);
    EXPECT_EQ(built.paths, serial.paths) << processors;
    EXPECT_EQ(built.file_ids, serial.file_ids) << processors;
    EXPECT_EQ(built.ranges, serial.ranges) << processors;
    EXPECT_TRUE(built.silhouettes == serial.silhouettes) << processors;
  }
  // With the default processor count, empty inputs give an empty set.
  FragmentSet empty = buildFragments({}, {});
  EXPECT_TRUE(empty.paths.empty() && empty.ranges.empty());
}

}  // namespace
}  // namespace sorvik

namespace sorvik {
namespace {

// The lines of the span FunctionSpanWalk gives each line of a text that
// holds "HIT", asked in order; {0, 0} for no span.
std::vector<Lines> spansOfHits(std::string_view text) {
  FunctionSpanWalk walk(text);
  std::vector<Lines> out;
  std::vector<std::size_t> line_starts = {0};
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') line_starts.push_back(i + 1);
  auto lineOf = [&](std::size_t offset) {
    return static_cast<std::uint32_t>(std::upper_bound(line_starts.begin(), line_starts.end(), offset) -
                                      line_starts.begin());
  };
  // Hit lines are asked in increasing offset order, one spanOf per line. The span end is
  // exclusive, hence lineOf(span->end - 1) for its last line.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    if (text.substr(start, end - start).find("HIT") != std::string_view::npos) {
      std::optional<ByteSpan> span = walk.spanOf(start);
      if (!span) {
        out.push_back({0, 0});
      } else {
        EXPECT_LE(span->start, start);  // a span never omits its own line
        EXPECT_GE(span->end, end);
        out.push_back({lineOf(span->start), lineOf(span->end - 1)});
      }
    }
    start = end;
  }
  return out;
}

TEST(FunctionSpanWalk, Table) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Lines> spans;
  };
  // The walk answers with the innermost function open at the line, unlike extractFunctionUnits,
  // which keeps nested defs inside the outer unit. A nested brace function gives the inner one,
  // and a nested def gives the nested block. A control brace inside a function defers to the
  // function.
  const std::vector<Case> cases = {
      {"a header spread over lines, hit on every body line",
       "int x;\nstatic int\nadd(int a,\n    int b) {\n  HIT(a);\n  HIT(b);\n}\nint y;\n",
       {{2, 7}, {2, 7}}},
      {"the hit line opens the function", "void f() { HIT();\n}\n", {{1, 2}}},
      {"no brace is open at the end of a one-line function", "void f() { HIT(); }\n", {{0, 0}}},
      {"a control brace inside a function gives the function",
       "void f(int n) {\n  if (n) {\n    HIT();\n  }\n}\n", {{1, 5}}},
      {"a nested function gives the inner one; the outer body the outer",
       "function outer() {\n  function inner() {\n    HIT();\n  }\n  HIT();\n}\n", {{2, 4}, {1, 6}}},
      {"file-level lines and struct bodies have no function",
       "int HIT = 1;\nstruct s {\n  int HIT;\n};\n", {{0, 0}, {0, 0}}},
      {"braces in strings and comments do not count",
       "void f() {\n  puts(\"}\"); // }\n  /* } */ HIT();\n}\n", {{1, 4}}},
      {"an unclosed function gives nothing", "void f() {\n  HIT();\n", {{0, 0}}},
      {"the closing line without a newline ends the text", "void f() {\n  HIT();\n}", {{1, 3}}},
      {"an indented def with decorators",
       "class A:\n    @cache\n    @trace\n    def m(self):\n        HIT()\n\n        x = 1\n\n    y = 2\n",
       {{2, 7}}},
      {"a def nested in a def gives the nested block",
       "def outer():\n    def inner():\n        HIT()\n    return inner\n", {{2, 3}}},
      {"below a nested block the enclosing def holds the line",
       "def outer():\n    def inner():\n        pass\n    HIT()\n", {{1, 4}}},
      {"a statement after a def's block belongs to no def",
       "def f():\n    pass\nHIT = 1\n", {{0, 0}}},
      {"the def line itself is a hit", "def HIT():\n    pass\n\n", {{1, 2}}},
  };
  for (const Case& c : cases) EXPECT_EQ(spansOfHits(c.text), c.spans) << c.name;

  // Blank lines are hits too when a pattern matches them: one inside a
  // block belongs to it, one after the block's end does not.
  const std::string text = "def f():\n    a = 1\n\n    b = 2\n\nc = 3\n";
  FunctionSpanWalk walk(text);
  // The blank line between "a" and "b" lies inside f's block, so its span is f. The span ends at
  // the blank line after "b = 2", one byte before "c =", so trailing blank lines are not part of
  // it.
  EXPECT_EQ(walk.spanOf(text.find("\n\n") + 1), (ByteSpan{0, text.find("c =")  - 1}));
  // The blank line after the block's end belongs to no def.
  EXPECT_EQ(walk.spanOf(text.find("\n\nc") + 1), std::nullopt);
}

TEST(FunctionSpanWalk, HitsThroughALargeFileTakeOnePass) {
  // 100,000 hit lines inside one function and after an unclosed brace: the
  // stack is carried from line to line, so this finishes at once.
  std::string body;
  // Each body line also opens and closes a control brace, so the brace stack changes on every
  // line. A spanOf that rescanned from the start for each of 100,000 hits would be quadratic.
  for (int i = 0; i < 100'000; ++i) body += "  HIT(x); if (x) { y(); }\n";
  const std::string closed = "void f() {\n" + body + "}\n";
  std::vector<Lines> spans = spansOfHits(closed);
  ASSERT_EQ(spans.size(), 100'000u);
  EXPECT_EQ(spans.front(), (Lines{1, 100'002}));
  EXPECT_EQ(spans.back(), (Lines{1, 100'002}));
  // The "{{{" line leaves braces open, so f never closes and every hit gets no span.
  const std::string unclosed = "void f() {\n  {{{\n" + body;
  for (const Lines& lines : spansOfHits(unclosed)) ASSERT_EQ(lines, (Lines{0, 0}));
  const std::string string_open = "void f() {\n \"" + body + "}\n";
  for (const Lines& lines : spansOfHits(string_open)) ASSERT_EQ(lines, (Lines{0, 0}));
}

}  // namespace
}  // namespace sorvik
