/*
 * Tests for the matched-line printer, which picks the matches a line keeps and then prints the
 * line or its matches. Each case builds a PrinterBench from a pattern and a buffer, sets switches
 * on its SearcherState, calls a printer and compares `state.out`. The cases cover accepted
 * matches, the column limit and its omission messages, the long-line preview, colours, terminators
 * and trim, the only-matching and per-match writers, the output budget, and linear time on very
 * long lines. `printFirstLine` also checks that the decoration count the printer keeps agrees with
 * the escape bytes in the output.
 */
#include "service/printers/matched_line.h"

#include <gtest/gtest.h>

#include <functional>

#include "output/output.h"
#include "service/printers/accepted_matches.h"
#include "service/printers/line_prefix.h"
#include "support/printer_bench.h"
#include "support/scoped_env.h"

namespace sorvik {
namespace {

using testing::escapeBytes;
using testing::PrinterBench;
using testing::red;

using namespace std::string_literals;

// Prints the first line of the buffer as the line printer would: its
// terminator is there unless it ends the buffer.
std::string printFirstLine(PrinterBench& bench, bool is_match, std::span<const std::uint64_t> positions = {},
                           std::uint64_t match_count = 0) {
  const std::string_view line = bench.line(0);
  // The terminator flag comes from `lineHasTerminator`, so a last line that lacks one is printed
  // bare unless the printer adds a terminator itself.
  printMatchedLine(bench.state, line, is_match, positions, lineHasTerminator(bench.state, line), match_count,
                   false);
  // The decoration counter must track exactly the bytes `escapeBytes` finds, so that tests can
  // subtract it to get the visible size.
  EXPECT_EQ(bench.state.decoration, escapeBytes(bench.state.out));
  return bench.state.out;
}

TEST(MatchedLine, AcceptedMatches) {
  struct Case {
    const char* pattern;
    std::string data;
    bool word;
    std::vector<MatchSpan> expected;
  };
  // In the word case "foo_x" is rejected because "_" is a word character, and "foofoo" is rejected
  // as a whole. That leaves [6,9) and [18,21). For "b*" on "abbc" the empty match at 3 is dropped
  // because [1,3) ended there.
  const Case cases[] = {
      {"[0-9]+", "a1b22c333\n", false, {{1, 2}, {3, 5}, {6, 9}}},
      // Empty matches: not where the last counted match ended; at the end
      // of a buffer without a final terminator as at any line end.
      {"b*", "abbc\n", false, {{0, 0}, {1, 3}, {4, 4}}},
      {"b*", "abbc", false, {{0, 0}, {1, 3}, {4, 4}}},
      {"foo", "foo_x foo foofoo (foo)\n", true, {{6, 9}, {18, 21}}},
      {"a+", std::string(1 << 20, 'a') + "b aa\n", true, {{(1 << 20) + 2, (1 << 20) + 4}}},
  };
  // The last case places a 1 MiB run of "a" before "b aa". Only [2^20+2, 2^20+4) stands alone as a
  // word, so the run must be rejected without retrying at each byte.
  for (const Case& c : cases) {
    PrinterBench bench(c.pattern, c.data);
    bench.state.printer.word = c.word;
    EXPECT_EQ(acceptedMatches(bench.state, bench.scratch, bench.line(0)), c.expected) << c.pattern;
  }
}

TEST(MatchedLine, ColumnLimit) {
  struct Case {
    const char* name;
    std::function<void(SearcherState&)> set;
    std::string data;
    bool is_match;
    std::vector<std::uint64_t> positions;
    std::uint64_t match_count;
    std::string expected;
  };
  // With a limit of 10 the terminator counts. "123456789\n" is 10 bytes and fits. "1234567890\n"
  // is 11 bytes and is omitted, while the same 10 bytes as an unterminated last line fit.
  auto limit = [](SearcherState& s) { s.printer.max_columns = 10; };
  // The omission message counts the given positions (3) unless a match count is passed (1 wins).
  // Under colour or the column switch with no positions, it counts the matches of "x" in
  // "x234567x90x" itself, which gives 3.
  const Case cases[] = {
      {"9 bytes and a line feed fit", limit, "123456789\n", true, {}, 0, "123456789\n"},
      {"10 bytes and a line feed do not", limit, "1234567890\n", true, {}, 0, "[Omitted long matching line]\n"},
      {"the last line counts no terminator", limit, "1234567890", true, {}, 0, "1234567890"},
      {"a context line", limit, "1234567890\n", false, {}, 0, "[Omitted long context line]\n"},
      {"three positions", limit, "1234567890\n", true, {1, 4, 8}, 0, "[Omitted long line with 3 matches]\n"},
      {"a given count", limit, "1234567890\n", true, {1, 4, 8}, 1, "[Omitted long line with 1 matches]\n"},
      {"only-matching",
       [&](SearcherState& s) {
         limit(s);
         s.printer.only_matching = true;
       },
       "1234567890\n", true, {1}, 0, "[Omitted long matching line]\n"},
      {"counted with colours, terminator added",
       [&](SearcherState& s) {
         limit(s);
         s.colour = true;
       },
       "x234567x90x", true, {}, 0, "[Omitted long line with 3 matches]\n"},
      {"counted for the column switch",
       [&](SearcherState& s) {
         limit(s);
         s.printer.column = true;
       },
       "x234567x90x\n", false, {}, 0, "[Omitted long line with 3 matches]\n"},
      {"trimmed blanks do not count",
       [&](SearcherState& s) {
         limit(s);
         s.printer.trim = true;
       },
       " \t123456789\n", true, {}, 0, "123456789\n"},
  };
  // Every case searches for "x", so only the cases with an x in the data or given positions report
  // a number of matches.
  for (const Case& c : cases) {
    PrinterBench bench("x", c.data);
    c.set(bench.state);
    EXPECT_EQ(printFirstLine(bench, c.is_match, c.positions, c.match_count), c.expected) << c.name;
  }
}

TEST(MatchedLine, Preview) {
  struct Case {
    const char* name;
    const char* pattern;
    std::string data;
    bool colour;
    std::vector<std::uint64_t> positions;
    std::string expected;
  };
  // With a 20-byte preview, "....." then a red "m" then 14 dots fill 20 bytes. The second "m" lies
  // past the cut and is reported as "1 more match".
  const Case cases[] = {
      {"one more match", "m", std::string(5, '.') + "m" + std::string(24, '.') + "m\n", true, {},
       "....." + red("m") + std::string(14, '.') + " [... 1 more match]\n"},
      {"two more, plain", "m", "....................m....m\n", false, {0, 20, 25},
       ".................... [... 2 more matches]\n"},
      {"a match across the cut is cut too", "m+", "..................mmmmm\n", true, {},
       ".................." + red("mm") + " [... omitted end of long line]\n"},
      // Byte 20 continues the character that starts at 19.
      {"no character is cut", "x", "x" + std::string(18, '.') + "\xc3\xa9...\n", true, {},
       red("x") + std::string(18, '.') + " [... omitted end of long line]\n"},
  };
  // A match crossing the cut is shortened with it: 18 dots leave room for "mm" only. The cut backs
  // off from 20 to 19 rather than split the two-byte "é" that starts at 19.
  for (const Case& c : cases) {
    PrinterBench bench(c.pattern, c.data);
    bench.state.printer.max_columns = 20;
    bench.state.printer.long_line_preview = true;
    bench.state.colour = c.colour;
    EXPECT_EQ(printFirstLine(bench, true, c.positions), c.expected) << c.name;
  }
}

TEST(MatchedLine, ColoursTerminatorsAndTrim) {
  struct Case {
    const char* name;
    std::function<void(SearcherState&)> set;
    std::string data;
    bool is_match;
    std::string expected;
  };
  auto colour = [](SearcherState& s) { s.colour = true; };
  auto crlf = [](SearcherState& s) {
    s.colour = true;
    s.printer.crlf = true;
  };
  // With CRLF on, "a1\r\r\n" prints only "\r\n" after the coloured match. A coloured last line
  // gains a line feed, while a plain one stays bare. Under NUL data the terminator is "\0". A
  // replacement prints the line without colour.
  const Case cases[] = {
      {"coloured", colour, "a1b22\n", true, "a" + red("1") + "b" + red("22") + "\n"},
      {"context lines stay plain", colour, "a1b22\n", false, "a1b22\n"},
      {"coloured CRLF", crlf, "a1\r\r\n", true, "a" + red("1") + "\r\n"},
      {"plain CRLF", [](SearcherState& s) { s.printer.crlf = true; }, "a1\r\n", true, "a1\r\n"},
      {"plain last line stays bare", [](SearcherState&) {}, "a1", true, "a1"},
      {"coloured last line ends", colour, "a1", true, "a" + red("1") + "\n"},
      {"NUL data",
       [](SearcherState& s) {
         s.colour = true;
         s.printer.nul_data = true;
       },
       "a1\0b"s, true, "a" + red("1") + "\0"s},
      {"trimmed, matches found on the whole line",
       [](SearcherState& s) {
         s.colour = true;
         s.printer.trim = true;
       },
       " \t1 22\n", true, red("1") + " " + red("22") + "\n"},
      {"a replacement leaves the text uncoloured",
       [](SearcherState& s) {
         s.colour = true;
         s.printer.replacement = "r";
       },
       "a1\n", true, "a1\n"},
  };
  for (const Case& c : cases) {
    PrinterBench bench("[0-9]+", c.data);
    c.set(bench.state);
    EXPECT_EQ(printFirstLine(bench, c.is_match), c.expected) << c.name;
  }
  // An anchored pattern is not fooled by the trim.
  PrinterBench anchored("^x", "  x x\n");
  anchored.state.colour = true;
  anchored.state.printer.trim = true;
  EXPECT_EQ(printFirstLine(anchored, true), "x x\n");
  // Every accepted match is coloured, empty ones too.
  PrinterBench empties("b*", "abc\n");
  empties.state.colour = true;
  EXPECT_EQ(printFirstLine(empties, true), red("") + "a" + red("b") + "c" + red("") + "\n");
}

TEST(MatchedLine, OnlyMatchingAndPerMatchLines) {
  PrinterBench bench("[0-9]+", "skip\nab12cd  345\r\nz\n");
  SearcherState& state = bench.state;
  state.printer.line_number = true;
  state.printer.column = true;
  state.printer.byte_offset = true;
  state.printer.crlf = true;
  const std::string_view line = bench.line(1);
  EXPECT_EQ(writeOnlyMatching(state, bench.scratch, "f", 2, line, testedLine(state.printer, line), true), 2u);
  EXPECT_EQ(state.out, "2:3:7:12\r\n2:9:13:345\r\n");

  state.out.clear();
  state.printer.crlf = false;
  // Each match gets a copy of the whole line, which keeps its own "\r\n" even with CRLF off. The
  // line "z" has no match and yields 0.
  EXPECT_EQ(writePerMatchLines(state, bench.scratch, "f", 2, line, true), 2u);
  EXPECT_EQ(state.out, "2:3:7:ab12cd  345\r\n2:9:13:ab12cd  345\r\n");
  EXPECT_EQ(writePerMatchLines(state, bench.scratch, "f", 3, bench.line(2), false), 0u);

  // Long matches are omitted; trimmed matches lose their blanks.
  PrinterBench spaced(" +[0-9]+", "a   1234 5\n");
  spaced.state.printer.max_columns = 3;
  spaced.state.printer.trim = true;
  spaced.state.printer.only_matching = true;
  spaced.state.colour = true;
  const std::string_view only = spaced.line(0);
  EXPECT_EQ(writeOnlyMatching(spaced.state, spaced.scratch, "f", 1, only, only, true), 2u);
  EXPECT_EQ(spaced.state.out, "[Omitted long matching line]\n" + red("5") + "\n");
}

TEST(MatchedLine, PerMatchWritersStopAtTheBudget) {
  testing::ScopedEnv env;
  // With a 1000-byte budget and two visible bytes per "7\n", exactly 500 matches are written
  // before the budget stops the writer.
  env.set("VOKA_MAX_OUTPUT_BYTES", "1000");
  resetOutputForTest();
  configureOutputBudget();
  // A million matches on one line: the writers stop once the output would
  // pass the budget, without looking at the rest.
  std::string data;
  for (int i = 0; i < 1'000'000; ++i) data += "7 ";
  data += '\n';
  PrinterBench bench("7", data);
  SearcherState& state = bench.state;
  state.colour = true;
  const std::string_view line = bench.line(0);
  const std::uint64_t printed = writeOnlyMatching(state, bench.scratch, "f", 1, line, line, true);
  EXPECT_EQ(printed, 500u);  // "7\n" each, colours aside
  EXPECT_EQ(state.out.size() - state.decoration, 1000u);
  EXPECT_TRUE(outputBudgetState().truncated);

  state.out.clear();
  state.decoration = 0;
  // Each per-match line is now the 41-byte omission message, and the writer stops after 25 of
  // them.
  state.printer.max_columns = 40;
  EXPECT_EQ(writePerMatchLines(state, bench.scratch, "f", 1, line, true), 25u);
  EXPECT_EQ(state.out.substr(0, 41), "[Omitted long line with 1000000 matches]\n");
  resetOutputForTest();
}

TEST(MatchedLine, LongLinesInLinearTime) {
  // A 1 MiB line without a column limit, a match every other byte, printed
  // coloured: every byte arrives, each match coloured once.
  std::string data;
  // 2^19 pairs of "a," make 1 MiB. Undecorated output must equal the input size, and decoration
  // must be one colour start plus four bytes for each of the 2^19 matches.
  for (int i = 0; i < (1 << 19); ++i) data += "a,";
  data += '\n';
  PrinterBench bench("a", data);
  bench.state.colour = true;
  const std::string out = printFirstLine(bench, true);
  EXPECT_EQ(out.size() - bench.state.decoration, data.size());
  EXPECT_EQ(bench.state.decoration, (std::uint64_t{1} << 19) * (testing::kMatchColour.size() + 4));
}

}  // namespace
}  // namespace sorvik
