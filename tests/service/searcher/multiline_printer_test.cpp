/*
 * Checks the multi-line printer end to end: each case builds a PatternSearch, turns on multi-line
 * search with line output and line numbers, lets the case adjust the settings, then compares the
 * text printed for a file named "f". The cases cover how matches and context form groups, the
 * maximum count, CRLF line ends, trimmed and overlong pieces, count and path modes, replacements
 * and inputs of a million lines. The replacement test calls printMultiline directly through a
 * PrinterBench, so it can attach a capture program and then detach it.
 */
#include "service/searcher/multiline_printer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "service/capture/capture_builder.h"
#include "service/capture/program_capture.h"
#include "support/printer_bench.h"
#include "support/search_harness.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

using testing::PatternSearch;

// One table row: name labels a failure, set adjusts the settings after the defaults of runCases,
// and expected is the exact printed text with its line-number, column and offset prefixes.
struct Case {
  const char* name;
  std::string pattern;
  std::string data;
  std::function<void(SearchSettings&)> set;
  std::string expected;
};

// The search's text. The harness takes the pattern's literals as the
// pre-tests, which a file must hold as they are; under CRLF a literal's
// line feed may follow a carriage return, and pass-through owes every
// line of a file without a match, so those searches run without them.
std::string searchText(PatternSearch& search, std::string_view data) {
  // prepare comes first because it fills the settings, including the pre-tests that are cleared
  // below; clearing them earlier would have no effect.
  search.prepare();
  SearchSettings& settings = search.settings;
  // Example: the pass-through case "l1\nl2" holds no "b", so a literal pre-test would drop the
  // file and the expected "1-l1\n2-l2" would never print.
  if (settings.printer.crlf || settings.printer.pass_through) {
    settings.file_pretest = {};
    settings.line_prefilter = {};
    settings.any_of_literals = {};
  }
  return testing::searchBufferForTest(settings, "f", data).text;
}

// Each case searched with the multi-line switch, line numbers on.
void runCases(std::span<const Case> cases) {
  for (const Case& c : cases) {
    PatternSearch search(c.pattern);
    // These defaults are set before c.set, so a case can override any of them, as CountsAndPaths
    // does with the output mode.
    search.settings.printer.multi_line = true;
    search.settings.printer.output_mode = OutputMode::Lines;
    search.settings.printer.line_number = true;
    c.set(search.settings);
    EXPECT_EQ(searchText(search, c.data), c.expected) << c.name;
  }
}

// Lines "l1" .. "l<count>" with the given ones replaced.
std::string numberedLines(std::size_t count, std::initializer_list<std::pair<std::size_t, const char*>> lines) {
  std::string text;
  // Numbering starts at 1, like the printed line numbers, and every line ends in a line feed. For
  // example, a count of 3 with {{2, "x"}} gives "l1\nx\nl3\n". If two pairs name the same number,
  // the later one wins.
  for (std::size_t i = 1; i <= count; ++i) {
    std::string line = "l" + std::to_string(i);
    for (const auto& [number, replaced] : lines)
      if (number == i) line = replaced;
    text += line + "\n";
  }
  return text;
}

TEST(MultilinePrinter, GroupsAndContext) {
  const std::string apart = numberedLines(14, {{3, "xa"}, {4, "b4"}, {12, "xa"}, {13, "b13"}});
  const Case cases[] = {
      {"a match over lines 3-4 and one on line 5 make one group", "b\nc|x", "l1\nl2\nab\ncd\nx5\nl6\nl7\n",
       [](SearchSettings& s) {
         s.printer.before_context = s.printer.after_context = 1;
         s.printer.column = true;
       },
       "2-l2\n3:2:ab\n4:2:cd\n5:2:x5\n6-l6\n"},
      {"context 1 around groups eight lines apart", "a\nb", apart,
       [](SearchSettings& s) { s.printer.before_context = s.printer.after_context = 1; },
       "2-l2\n3:xa\n4:b4\n5-l5\n--\n11-l11\n12:xa\n13:b13\n14-l14\n"},
      {"no context, no separator", "a\nb", apart, [](SearchSettings&) {}, "3:xa\n4:b4\n12:xa\n13:b13\n"},
      {"one line per match and line", "b\nc|d", "ab\ncd\n",
       [](SearchSettings& s) {
         s.printer.per_match_lines = true;
         s.printer.column = true;
       },
       "1:2:ab\n2:1:cd\n2:2:cd\n"},
      {"one line per match, with context", "b\nc", "l1\nab\ncd\nl4\nl5\nl6\nab\ncd\n",
       [](SearchSettings& s) {
         s.printer.per_match_lines = true;
         s.printer.after_context = 1;
       },
       "2:ab\n3:cd\n4-l4\n--\n7:ab\n8:cd\n"},
      {"pass-through prints every line", "b\nc", "l1\nab\ncd\nl4\n",
       [](SearchSettings& s) { s.printer.pass_through = true; }, "1-l1\n2:ab\n3:cd\n4-l4\n"},
      {"pass-through without a match", "b\nc", "l1\nl2", [](SearchSettings& s) { s.printer.pass_through = true; },
       "1-l1\n2-l2"},
      {"coloured match lines", "b\nc|d", "ab\ncd\n", [](SearchSettings& s) { s.colour = true; },
       std::string("\x1b[32m1\x1b[0m\x1b[2m:\x1b[0mab\n\x1b[32m2\x1b[0m\x1b[2m:\x1b[0mc") + testing::red("d") + "\n"},
  };
  runCases(cases);
}

TEST(MultilinePrinter, MaximumCountCutsAtTheLastLineOfTheFirstMatches) {
  // Matches: "x" on line 1, "y\nl5\nz" over lines 4-6, "w6\nl7" from line
  // 6, "q" on line 9.
  const std::string data = "x1\nl2\nl3\nyy\nl5\nzz w6\nl7\nl8\nq9\n";
  const std::string pattern = "x|y\nl5\nz|w6\nl7|q";
  const Case cases[] = {
      {"lines", pattern, data, [](SearchSettings& s) { s.printer.max_count = 2; }, "1:x1\n4:yy\n5:l5\n6:zz w6\n"},
      {"pieces", pattern, data,
       [](SearchSettings& s) {
         s.printer.max_count = 2;
         s.printer.only_matching = true;
       },
       "1:x\n4:y\n5:l5\n6:z\n6:w6\n"},
      {"no cut below the count", pattern, data,
       [](SearchSettings& s) {
         s.printer.max_count = 4;
         s.printer.only_matching = true;
       },
       "1:x\n4:y\n5:l5\n6:z\n6:w6\n7:l7\n9:q\n"},
  };
  runCases(cases);
}

TEST(MultilinePrinter, CrlfReportsTheBufferAsRead) {
  const std::string data = "one\r\ntwo\r\nthree\r\n";
  // Builds a settings lambda for CRLF with byte offsets on; only selects pieces or whole lines,
  // and column adds the column field.
  const auto crlf = [](bool only, bool column) {
    return [=](SearchSettings& s) {
      s.printer.crlf = true;
      s.printer.byte_offset = true;
      s.printer.only_matching = only;
      s.printer.column = column;
    };
  };
  const Case cases[] = {
      {"pieces", "o\nth", data, crlf(true, true), "2:3:7:o\r\n3:3:7:th\r\n"},
      {"a piece loses the carriage return before its line's end", "e\ntw", data, crlf(true, false),
       "1:2:e\r\n2:2:tw\r\n"},
      {"lines", "o\nth", data, crlf(false, true), "2:3:5:two\r\n3:3:10:three\r\n"},
      {"no match across a CR LF without the switch", "o\nth", data, [](SearchSettings&) {}, ""},
  };
  runCases(cases);
}

TEST(MultilinePrinter, PiecesTrimmed) {
  const auto trim = [](SearchSettings& s) {
    s.printer.only_matching = true;
    s.printer.trim = true;
  };
  const Case cases[] = {
      {"a piece starts after its line's blanks", "a\n *x", "a\n   xy\n", trim, "1:a\n2:x\n"},
      {"a piece inside the blanks is left out", "a\n ", "a\n   xy\n", trim, "1:a\n"},
      {"a long piece is omitted", "a\nbbbb", "a\nbbbb\n",
       [](SearchSettings& s) {
         // "bbbb" is 4 bytes, over max_columns 3, so its piece becomes the placeholder while "a"
         // prints as usual.
         s.printer.only_matching = true;
         s.printer.max_columns = 3;
       },
       "1:a\n2:[Omitted long matching line]\n"},
  };
  runCases(cases);
}

TEST(MultilinePrinter, CountsAndPaths) {
  // Builds a settings lambda from a mode, invert and crlf; by default invert and crlf stay off.
  const auto mode = [](OutputMode m, bool invert = false, bool crlf = false) {
    return [=](SearchSettings& s) {
      s.printer.output_mode = m;
      s.printer.invert = invert;
      s.printer.crlf = crlf;
    };
  };
  const Case cases[] = {
      {"count: matches", "a\nb|c", "a\nbcc\n", mode(OutputMode::Count), "3\n"},
      {"count matches: the same", "a\nb|c", "a\nbcc\n", mode(OutputMode::CountMatches), "3\n"},
      {"inverted count: lines no match touches", "a\nb|c", "l1\na\nb\nl4\nc\n", mode(OutputMode::Count, true),
       "2\n"},
      {"inverted lines", "a\nb|c", "l1\na\nb\nl4\nc\n", mode(OutputMode::Lines, true), "1:l1\n4:l4\n"},
      {"inverted, every line touched", "a\nb", "a\nb\n", mode(OutputMode::Lines, true), ""},
      {"pass-through with invert", "a\nb", "l1\na\nb\nl4\n",
       [](SearchSettings& s) {
         // Under pass-through with invert, the untouched lines print with ":" and the matched
         // lines print as context with "-".
         s.printer.invert = s.printer.pass_through = true;
       },
       "1:l1\n2-a\n3-b\n4:l4\n"},
      {"files with matches through the CRLF view", "b\nc", "ab\r\ncd\r\n",
       mode(OutputMode::FilesWithMatches, false, true), "f\r\n"},
      {"files with matches, none", "b\nc", "ab\r\nxd\r\n", mode(OutputMode::FilesWithMatches, false, true), ""},
      {"inverted files with matches: a line untouched", "b\nc", "ab\ncd\nz\n",
       mode(OutputMode::FilesWithMatches, true), "f\n"},
      {"inverted files with matches: none untouched", "b\nc", "ab\ncd\n", mode(OutputMode::FilesWithMatches, true),
       ""},
      {"files without match", "b\nc", "ab\r\nxd\r\n", mode(OutputMode::FilesWithoutMatch, false, true), "f\r\n"},
  };
  runCases(cases);
}

TEST(MultilinePrinter, Replacement) {
  // after is the after-context size and per_match turns on per-match lines. Every row uses the
  // same pattern and data.
  struct ReplaceCase {
    const char* name;
    bool only_matching;
    std::uint64_t after;
    bool per_match;
    std::string expected;
  };
  const ReplaceCase cases[] = {
      {"groups", false, 0, false, "1:2:a[cb]d\n4:2:a[cb]d\n"},
      {"groups with context", false, 1, false, "1:2:a[cb]d\n3-l3\n4:2:a[cb]d\n"},
      {"matches", true, 0, false, "1:2:[cb]\n4:2:[cb]\n"},
      {"groups, one line per replacement", false, 0, true, "1:2:a[cb]d\n4:2:a[cb]d\n"},
  };
  for (const ReplaceCase& c : cases) {
    // The data holds two copies of "ab\ncd" around "l3", and "(b)\n(c)" matches each copy over two
    // lines.
    testing::PrinterBench bench("(b)\n(c)", "ab\ncd\nl3\nab\ncd\n");
    Result<std::unique_ptr<CaptureProgram>> program = buildCaptureProgram(*bench.state.pattern);
    ASSERT_TRUE(program);
    // ProgramCapture takes the unique_ptr, and state.capture points at it, so it must outlive both
    // printMultiline calls.
    ProgramCapture capture(std::move(*program));
    PrinterSettings& printer = bench.state.printer;
    printer.output_mode = OutputMode::Lines;
    printer.line_number = printer.column = true;
    printer.replacement = "[$2$1]";
    printer.only_matching = c.only_matching;
    printer.after_context = c.after;
    printer.per_match_lines = c.per_match;
    bench.state.capture = &capture;
    // The return is 2 when pieces print, the number of matches, and 4 otherwise, the lines the two
    // matches cover.
    EXPECT_EQ(printMultiline(bench.state, "f", bench.state.data), c.only_matching ? 2u : 4u) << c.name;
    EXPECT_EQ(bench.state.out, c.expected) << c.name;

    // Without a capture program nothing is printed and nothing matched.
    bench.state.capture = nullptr;
    // out still holds the first call's text, so it is cleared before the second call is checked.
    bench.state.out.clear();
    EXPECT_EQ(printMultiline(bench.state, "f", bench.state.data), 0u) << c.name;
    EXPECT_EQ(bench.state.out, "") << c.name;
  }
}

// Large inputs come out exact, in time that grows with their size.
TEST(MultilinePrinter, LargeInputs) {
  // caseCount picks between 1 and 10; the long line's size and the number of "a\n" lines grow with
  // it.
  const std::size_t scale = testing::caseCount(1, 10);
  struct Large {
    const char* name;
    std::string pattern;
    std::string data;
    bool crlf;
    std::string count;
    bool pieces_whole = true;  // the pieces of the matches are the buffer
  };
  std::string spanning = "start\n";
  // "start\n", then 99,998 empty lines, then "end\n" make 100,000 lines. "start\n\n*end" covers
  // them as one match, all but the last line feed.
  spanning.append(100'000 - 2, '\n');
  spanning += "end\n";
  std::string crlf_only;
  // These are 200,000 CR LF pairs. Under crlf, "\n\n" takes two line ends per match, giving
  // 100,000 matches.
  for (std::size_t i = 0; i < 200'000; ++i) crlf_only += "\r\n";
  // This is 4 MiB of "a" (64 MiB when scale > 1), then "\nb". The match is only the last "a" and
  // the "b", so its pieces are not the buffer and pieces_whole is false.
  std::string long_line(std::size_t{scale > 1 ? 64u : 4u} << 20, 'a');
  long_line += "\nb";
  std::string many;
  // One million "a\n" lines times scale, each line its own match.
  for (std::size_t i = 0; i < 1'000'000 * scale; ++i) many += "a\n";
  const Large cases[] = {
      {"one match over 100,000 lines", "start\n\n*end", spanning, false, "1\n"},
      {"a file of CR LF only", "\n\n", crlf_only, true, "100000\r\n"},
      {"a long line", "a\nb", long_line, false, "1\n", false},
      {"a million matches (ten in the long run)", "a\n", many, false, std::to_string(1'000'000 * scale) + "\n"},
  };
  for (const Large& c : cases) {
    PatternSearch search(c.pattern);
    search.settings.printer.multi_line = true;
    search.settings.printer.crlf = c.crlf;
    search.settings.printer.output_mode = OutputMode::CountMatches;
    EXPECT_EQ(searchText(search, c.data), c.count) << c.name;
    // Every line lies in a match, so the lines (and mostly the pieces of
    // the matches) are the buffer itself.
    search.settings.printer.output_mode = OutputMode::Lines;
    // EXPECT_TRUE on == keeps a failure from printing multi-megabyte strings, which EXPECT_EQ
    // would print.
    EXPECT_TRUE(searchText(search, c.data) == c.data) << c.name;
    if (!c.pieces_whole) continue;
    search.settings.printer.only_matching = true;
    EXPECT_TRUE(searchText(search, c.data) == c.data) << c.name << " (pieces)";
  }
}

}  // namespace
}  // namespace sorvik
