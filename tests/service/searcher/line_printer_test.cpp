/*
 * Checks the line printer's text by searching generated data through the harness and comparing it
 * with literal expectations. Most tables search twelve lines from numberedLines with the pattern
 * "x", so expected text reads as match lines "n:", context lines "n-" and "--" between groups.
 * Every case runs with no_skip off and on, and must print the same text both ways.
 */
#include "service/searcher/line_printer.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "support/search_harness.h"

namespace sorvik {
namespace {

using testing::PatternSearch;

// Lines "l1" .. "l<count>", with "x" in the lines of `hits`.
std::string numberedLines(std::size_t count, const std::set<std::size_t>& hits) {
  std::string text;
  // Only hit lines begin with "x", so the pattern "x" matches exactly them: count 3 with hits {2}
  // gives "l1\nx2\nl3\n".
  for (std::size_t i = 1; i <= count; ++i) text += (hits.contains(i) ? "x" : "l") + std::to_string(i) + "\n";
  return text;
}

struct WindowCase {
  const char* name;
  std::function<void(PrinterSettings&)> set;
  std::set<std::size_t> hits;
  std::string expected;
};

void runWindowCases(std::span<const WindowCase> cases) {
  for (const WindowCase& c : cases) {
    PatternSearch search("x");
    search.settings.printer.output_mode = OutputMode::Lines;
    search.settings.printer.line_number = true;
    c.set(search.settings.printer);
    EXPECT_EQ(search.text(numberedLines(12, c.hits)), c.expected) << c.name;
    // The same without the candidate marks.
    search.settings.printer.no_skip = true;
    EXPECT_EQ(search.text(numberedLines(12, c.hits)), c.expected) << c.name << " (no skip)";
  }
}

TEST(LinePrinter, ContextWindows) {
  const WindowCase cases[] = {
      {"two groups apart", [](PrinterSettings& p) { p.before_context = 2; }, {5, 9},
       "3-l3\n4-l4\n5:x5\n--\n7-l7\n8-l8\n9:x9\n"},
      {"adjacent groups join", [](PrinterSettings& p) { p.before_context = 1; }, {5, 7}, "4-l4\n5:x5\n6-l6\n7:x7\n"},
      {"no context, no separator", [](PrinterSettings&) {}, {2, 9}, "2:x2\n9:x9\n"},
      {"after context", [](PrinterSettings& p) { p.after_context = 1; }, {5, 9}, "5:x5\n6-l6\n--\n9:x9\n10-l10\n"},
      {"overlapping windows", [](PrinterSettings& p) { p.after_context = p.before_context = 2; }, {5, 7},
       "3-l3\n4-l4\n5:x5\n6-l6\n7:x7\n8-l8\n9-l9\n"},
      {"clipped at both ends", [](PrinterSettings& p) { p.after_context = p.before_context = 3; }, {1, 12},
       "1:x1\n2-l2\n3-l3\n4-l4\n--\n9-l9\n10-l10\n11-l11\n12:x12\n"},
      {"no separator text", [](PrinterSettings& p) {
         p.before_context = 1;
         p.group_separator.reset();
       },
       {5, 9}, "4-l4\n5:x5\n8-l8\n9:x9\n"},
  };
  runWindowCases(cases);
}

TEST(LinePrinter, MaximumCount) {
  const WindowCase cases[] = {
      {"the line after the second hit, as a context line",
       [](PrinterSettings& p) {
         p.max_count = 2;
         p.after_context = 1;
       },
       {2, 4, 8}, "2:x2\n3-l3\n4:x4\n5-l5\n"},
      {"the line after the second hit, as a match line",
       [](PrinterSettings& p) {
         p.max_count = 2;
         p.after_context = 1;
       },
       {2, 4, 5, 8}, "2:x2\n3-l3\n4:x4\n5:x5\n"},
      {"no limit", [](PrinterSettings& p) { p.max_count = 0; }, {2, 4, 8}, "2:x2\n4:x4\n8:x8\n"},
      {"stops at the limit", [](PrinterSettings& p) { p.max_count = 1; }, {2, 4, 8}, "2:x2\n"},
  };
  runWindowCases(cases);
}

TEST(LinePrinter, InvertAndPassThrough) {
  const WindowCase cases[] = {
      {"inverted pass-through prints every line",
       [](PrinterSettings& p) {
         p.pass_through = true;
         p.invert = true;
       },
       {2}, "1:l1\n2-x2\n3:l3\n4:l4\n5:l5\n6:l6\n7:l7\n8:l8\n9:l9\n10:l10\n11:l11\n12:l12\n"},
      {"pass-through", [](PrinterSettings& p) { p.pass_through = true; }, {2, 11},
       "1-l1\n2:x2\n3-l3\n4-l4\n5-l5\n6-l6\n7-l7\n8-l8\n9-l9\n10-l10\n11:x11\n12-l12\n"},
      {"pass-through under the maximum count",
       [](PrinterSettings& p) {
         p.pass_through = true;
         p.max_count = 1;
       },
       {1, 2}, "1:x1\n2-x2\n3-l3\n4-l4\n5-l5\n6-l6\n7-l7\n8-l8\n9-l9\n10-l10\n11-l11\n12-l12\n"},
      {"inverted with context",
       [](PrinterSettings& p) {
         p.invert = true;
         p.max_count = 2;
         p.after_context = 1;
       },
       {2, 3}, "1:l1\n2-x2\n--\n4:l4\n5:l5\n"},
  };
  runWindowCases(cases);
}

TEST(LinePrinter, ModesAnswerByTheirLines) {
  struct Case {
    const char* name;
    OutputMode mode;
    bool invert;
    std::set<std::size_t> hits;
    std::string expected;
  };
  // File modes answer by the lines invert selects: hits {1, 2} leave ten other lines, so the file
  // is listed and counted 10, while a file whose every line matches has none to select.
  const Case cases[] = {
      {"an inverted run lists a file with a line that does not match", OutputMode::FilesWithMatches, true, {1, 2},
       "f\n"},
      {"an inverted run lists no file whose every line matches", OutputMode::FilesWithMatches, true,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, ""},
      {"a file with matches", OutputMode::FilesWithMatches, false, {3}, "f\n"},
      {"files without match, inverted", OutputMode::FilesWithoutMatch, true, {1, 2}, ""},
      {"files without match, inverted, every line matching", OutputMode::FilesWithoutMatch, true,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, "f\n"},
      {"inverted count", OutputMode::Count, true, {1, 2}, "f:10\n"},
      {"inverted count of matches counts lines", OutputMode::CountMatches, true, {1, 2}, "f:10\n"},
      {"count", OutputMode::Count, false, {1, 2}, "f:2\n"},
  };
  for (const Case& c : cases) {
    for (bool no_skip : {false, true}) {
      PatternSearch search("x");
      search.settings.with_filename = true;
      search.settings.printer.output_mode = c.mode;
      search.settings.printer.invert = c.invert;
      search.settings.printer.no_skip = no_skip;
      EXPECT_EQ(search.text(numberedLines(12, c.hits)), c.expected) << c.name << (no_skip ? " (no skip)" : "");
    }
  }
}

TEST(LinePrinter, CountsMatchesAndOnlyMatching) {
  struct Case {
    const char* name;
    std::function<void(PrinterSettings&)> set;
    std::string data;
    std::string expected;
  };
  // CountMatches adds the matches of each counted line: 2 + 0 + 1 = 3.
  const Case cases[] = {
      {"matches of the lines", [](PrinterSettings& p) { p.output_mode = OutputMode::CountMatches; },
       "ab ab\nx\nab\n", "3\n"},
      {"matches up to the maximum count and its after-context",
       [](PrinterSettings& p) {
         // Counting stops after the first line's two matches, but its after-context line adds one
         // more, and the third line is not counted.
         p.output_mode = OutputMode::CountMatches;
         p.max_count = 1;
         p.after_context = 1;
       },
       "ab ab\nab\nab\n", "3\n"},
      {"count lines past the maximum within the after-context",
       [](PrinterSettings& p) {
         p.output_mode = OutputMode::Count;
         p.max_count = 1;
         p.after_context = 1;
       },
       "ab\nab\nab\n", "2\n"},
      {"only matching",
       [](PrinterSettings& p) {
         // Each match prints on its own line, so "ab xab" yields "1:ab" twice, the second from
         // inside "xab".
         p.output_mode = OutputMode::Lines;
         p.only_matching = true;
         p.line_number = true;
       },
       "ab xab\nno\nab\n", "1:ab\n1:ab\n3:ab\n"},
      {"only matching up to the maximum count",
       [](PrinterSettings& p) {
         p.output_mode = OutputMode::Lines;
         p.only_matching = true;
         p.max_count = 1;
       },
       "ab ab\nab\n", "ab\nab\n"},
      {"only matching with context shows no context line",
       [](PrinterSettings& p) {
         p.output_mode = OutputMode::Lines;
         p.only_matching = true;
         p.before_context = 1;
         p.line_number = true;
       },
       "c\nab\nc\nc\nab\n", "2:ab\n--\n5:ab\n"},
  };
  for (const Case& c : cases) {
    for (bool no_skip : {false, true}) {
      PatternSearch search("ab");
      c.set(search.settings.printer);
      search.settings.printer.no_skip = no_skip;
      EXPECT_EQ(search.text(c.data), c.expected) << c.name << (no_skip ? " (no skip)" : "");
    }
  }
}

TEST(LinePrinter, LineBodies) {
  struct Case {
    const char* name;
    std::function<void(PrinterSettings&)> set;
    std::string pattern;
    std::string data;
    std::string expected;
  };
  // With crlf, "b$" matches before the carriage return while printed lines keep it. With nul_data
  // the NUL ends lines, so "b\nc" is one line and prints with its NUL.
  const Case cases[] = {
      {"the last line keeps its missing terminator", [](PrinterSettings&) {}, "b", "a\nb", "b"},
      {"CRLF lines are tested without the carriage return", [](PrinterSettings& p) { p.crlf = true; }, "b$",
       "b\r\nab\r\nc\r\n", "b\r\nab\r\n"},
      {"NUL-separated lines", [](PrinterSettings& p) { p.nul_data = true; }, "b", std::string("a\0b\nc\0d", 7),
       std::string("b\nc\0", 4)},
      {"column and byte offset",
       [](PrinterSettings& p) {
         // The match "42" starts at column 3 of "x 42", and that line starts at byte 5 of the
         // data.
         p.column = true;
         p.byte_offset = true;
       },
       "[0-9]+", "abcd\nx 42\n", "3:5:x 42\n"},
      {"per-match lines",
       [](PrinterSettings& p) {
         // Each match of "o" in "foo" prints the line again with that match's column, 2 then 3.
         p.per_match_lines = true;
         p.column = true;
       },
       "o", "foo\n", "2:foo\n3:foo\n"},
      {"word switch", [](PrinterSettings& p) { p.word = true; }, "ab", "abc\nab c\nxab\n", "ab c\n"},
  };
  for (const Case& c : cases) {
    for (bool no_skip : {false, true}) {
      PatternSearch search(c.pattern);
      search.settings.printer.output_mode = OutputMode::Lines;
      c.set(search.settings.printer);
      search.settings.printer.no_skip = no_skip;
      EXPECT_EQ(search.text(c.data), c.expected) << c.name << (no_skip ? " (no skip)" : "");
    }
  }
}

}  // namespace
}  // namespace sorvik
