#include "service/printers/replacement.h"

#include <gtest/gtest.h>

#include "service/printers/matched_line.h"
#include "support/printer_bench.h"

namespace sorvik {
namespace {

using testing::PrinterBench;
using testing::ScriptedCapture;

constexpr std::uint64_t kUnset = ~std::uint64_t{0};  // a group outside the match

TEST(Replacement, Interpolation) {
  // "hello world": group 1 "hello", group 2 "world", group 3 unset; the
  // name "1a" is group 2 and "who" group 1.
  const std::string line = "hello world";
  const std::vector<std::uint64_t> slots = {0, 11, 0, 5, 6, 11, kUnset, kUnset};
  ScriptedCapture capture(8, {}, {{"1a", 2}, {"who", 1}});
  PrinterBench bench("x");
  bench.state.capture = &capture;
  const std::pair<std::string, std::string> cases[] = {
      {"$$x", "$x"},
      {"a$", "a$"},
      {"${}", "$"},
      {"${}b", "$b"},
      {"$1", "hello"},
      {"$0!", "hello world!"},
      {"$2 $1", "world hello"},
      {"$1a", "world"},
      {"${1}a", "helloa"},
      {"${who}", "hello"},
      {"${1", "hello"},
      {"$3.", "."},
      {"${4}", ""},
      {"$nobody", ""},
      {"$4294967297", ""},  // 2^32 + 1 must not wrap round to group 1
      {"$-$ $", "$-$ $"},
      {"$01", "hello"},
  };
  for (const auto& [replacement, expected] : cases) {
    std::string out = "<";
    interpolateReplacement(bench.state, out, replacement, line, slots);
    EXPECT_EQ(out, "<" + expected) << replacement;
  }
  // A braced group beyond the captured ones: only group 0 and 1 captured.
  std::string out;
  interpolateReplacement(bench.state, out, "${2}", line, std::span(slots).first(4));
  EXPECT_EQ(out, "");
}

TEST(Replacement, LargeReplacementsInLinearTime) {
  const std::string line = "ab";
  const std::vector<std::uint64_t> slots = {0, 2, 1, 2};
  PrinterBench bench("x");
  std::string references;
  for (int i = 0; i < (1 << 17); ++i) references += "$1${1}$$";
  references += "${1";  // a brace left open runs to the end
  std::string out;
  interpolateReplacement(bench.state, out, references, line, slots);
  std::string expected;
  for (int i = 0; i < (1 << 17); ++i) expected += "bb$";
  EXPECT_EQ(out, expected + "b");
  // Long references: a group number far past 32 bits, a name without end.
  for (const std::string& reference : {"$" + std::string(1 << 20, '9'), "${" + std::string(1 << 20, 'n')}) {
    out.clear();
    interpolateReplacement(bench.state, out, reference, line, slots);
    EXPECT_EQ(out, "");
  }
}

TEST(Replacement, ReplaceMatches) {
  PrinterBench bench("x", "hello world\nab\nab\r\nab");
  SearcherState& state = bench.state;
  // Without a capture program the line stays as it is.
  ReplacementResult plain = replaceMatches(state, "$1", bench.line(0));
  EXPECT_EQ(plain.text, "hello world");
  EXPECT_TRUE(plain.offsets.empty());

  // `(\w+) (\w+)` with "$2 $1".
  ScriptedCapture swap(6, {{0, 11, 0, 5, 6, 11}});
  state.capture = &swap;
  ReplacementResult swapped = replaceMatches(state, "$2 $1", bench.line(0));
  EXPECT_EQ(swapped.text, "world hello");
  EXPECT_EQ(swapped.offsets, (std::vector<std::uint64_t>{0}));

  // An empty-matching pattern: an empty match right after a replaced one
  // is skipped, and one at the end of a last line without terminator is
  // replaced as at any line end. CRLF lines keep their carriage return.
  ScriptedCapture empties(2, {{0, 0}, {1, 1}, {2, 2}});
  state.capture = &empties;
  EXPECT_EQ(replaceMatches(state, "-", bench.line(1)).text, "-a-b-");
  state.printer.crlf = true;
  EXPECT_EQ(replaceMatches(state, "-", bench.line(2)).text, "-a-b-\r");
  ReplacementResult last = replaceMatches(state, "-", bench.line(3));
  EXPECT_EQ(last.text, "-a-b-");
  EXPECT_EQ(last.offsets, (std::vector<std::uint64_t>{0, 2, 4}));

  ScriptedCapture after_match(2, {{0, 1}, {1, 1}, {2, 2}});
  state.capture = &after_match;
  EXPECT_EQ(replaceMatches(state, "<$0>", bench.line(1)).text, "<a>b<>");

  // The word switch keeps matches inside words.
  ScriptedCapture words(2, {{0, 5}, {6, 9}});
  state.capture = &words;
  state.printer.word = true;
  EXPECT_EQ(replaceMatches(state, "X", bench.line(0)).text, "X world");

  // A match rejected inside a run of word characters does not cost a
  // search per byte of the run.
  PrinterBench run("x", "xxxxxxxx y\n");
  std::vector<std::vector<std::uint64_t>> each_byte;
  for (std::uint64_t i = 0; i < 10; ++i)
    if (i != 8) each_byte.push_back({i, i + 1});
  ScriptedCapture letters(2, each_byte);
  run.state.capture = &letters;
  run.state.printer.word = true;
  ReplacementResult words_only = replaceMatches(run.state, "Y", run.line(0));
  EXPECT_EQ(words_only.text, "xxxxxxxx Y");
  EXPECT_EQ(words_only.offsets, (std::vector<std::uint64_t>{9}));
  EXPECT_LE(letters.searches, 3u);
}

TEST(Replacement, ReplacedOutputLines) {
  PrinterBench bench("x", "skip\nhello world\n");
  SearcherState& state = bench.state;
  state.printer.line_number = true;
  state.printer.column = true;
  state.printer.trim = true;
  state.printer.replacement = "  [$1]";
  const std::string_view line = bench.line(1);
  EXPECT_EQ(writeReplacedMatches(state, "f", 2, line, true), 0u);  // nothing to capture with
  ScriptedCapture capture(4, {{0, 5, 0, 1}, {6, 11, 6, 7}});
  state.capture = &capture;
  EXPECT_EQ(writeReplacedMatches(state, "f", 2, line, true), 2u);
  EXPECT_EQ(state.out, "2:1:[h]\n2:7:[w]\n");

  state.out.clear();
  state.printer.trim = false;
  state.printer.replacement = "<$1>";
  EXPECT_EQ(writePerMatchLines(state, bench.scratch, "f", 2, line, true), 2u);
  EXPECT_EQ(state.out, "2:1:<h> <w>\n2:5:<h> <w>\n");
}

}  // namespace
}  // namespace sorvik
