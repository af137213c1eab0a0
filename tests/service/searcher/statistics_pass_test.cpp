/*
 * Checks statisticsPass, which measures matches, matched lines and bytes searched for one buffer
 * without printing, against the numbers the printers would report. Each case adjusts default
 * PrinterSettings and a LiteralProbe. Line-mode cases split the buffer with splitLineRanges, while
 * multi-line cases pass no lines and the whole buffer.
 */
#include "service/searcher/statistics_pass.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "service/searcher/line_ranges.h"
#include "support/search_harness.h"

namespace sorvik {
namespace {

// Lines "l1" .. "l<count>", with "x" in the lines of `hits`.
std::string numberedLines(std::size_t count, const std::set<std::size_t>& hits) {
  std::string text;
  for (std::size_t i = 1; i <= count; ++i) text += (hits.contains(i) ? "x" : "l") + std::to_string(i) + "\n";
  return text;
}

struct Case {
  const char* name;
  std::string pattern;
  std::string data;
  std::function<void(PrinterSettings&, LiteralProbe&)> set;
  // expected holds matches, matched lines and bytes searched, in that order in the table rows.
  BufferStatistics expected;
};

TEST(StatisticsPass, MeasuresAsThePrintersCount) {
  const std::string hits_1_4_9 = numberedLines(10, {1, 4, 9});
  const std::string hits_1_4_6_9 = numberedLines(10, {1, 4, 6, 9});
  const Case cases[] = {
      {"no limit: every hit, the whole buffer", "x", hits_1_4_9, [](PrinterSettings&, LiteralProbe&) {}, {3, 3, 31}},
      {"the probe's literal is not in the buffer", "x", hits_1_4_9,
       [](PrinterSettings&, LiteralProbe& probe) {
         // A present probe whose needle is absent yields no matches, yet all 31 bytes count as
         // searched.
         probe.present = true;
         probe.needle = "q";
       },
       {0, 0, 31}},
      {"invert in the lines mode adds no matches", "x", "x\na\nb\n",
       [](PrinterSettings& p, LiteralProbe&) {
         p.invert = true;
         p.output_mode = OutputMode::Lines;
       },
       {0, 2, 6}},
      {"invert in the count mode adds one a line", "x", "x\na\nb\n",
       [](PrinterSettings& p, LiteralProbe&) {
         // In count mode with invert, each untouched line counts as a match: "a" and "b" give 2.
         p.invert = true;
         p.output_mode = OutputMode::Count;
       },
       {2, 2, 6}},
      {"matches of a line", "x", "xx\nx\n", [](PrinterSettings&, LiteralProbe&) {}, {3, 2, 5}},
      {"M = 2, A = 0: bytes to the end of the second hit", "x", hits_1_4_9,
       [](PrinterSettings& p, LiteralProbe&) { p.max_count = 2; }, {2, 2, 12}},
      {"M = 2, A = 3: hits in the window count, bytes to the last of them", "x", hits_1_4_6_9,
       [](PrinterSettings& p, LiteralProbe&) {
         p.max_count = 2;
         p.after_context = 3;
       },
       {3, 3, 18}},
      {"a window that reaches the last line reads the whole buffer", "x", numberedLines(5, {1, 4}),
       [](PrinterSettings& p, LiteralProbe&) {
         p.max_count = 2;
         p.after_context = 3;
       },
       {2, 2, 15}},
      {"a last line without a line feed ends at the buffer's length", "x", "l1\nx2",
       [](PrinterSettings& p, LiteralProbe&) { p.max_count = 1; }, {1, 1, 5}},
      {"CRLF: carriage returns are not tested", "x$", "ax\r\nb\r\n",
       [](PrinterSettings& p, LiteralProbe&) { p.crlf = true; }, {1, 1, 7}},
      {"whole buffer: a match over lines 2-3 and one on line 3", "a\nb|b", "l1\nxa\nbb\nl4\n",
       [](PrinterSettings& p, LiteralProbe&) { p.multi_line = true; }, {2, 2, 12}},
      {"whole buffer: the maximum count caps the matches", "a\nb|b", "l1\nxa\nbb\nl4\nb\n",
       [](PrinterSettings& p, LiteralProbe&) {
         p.multi_line = true;
         p.max_count = 2;
       },
       {2, 2, 14}},
      {"whole buffer: empty matches do not count", "x*|\n", "a\nx\n",
       [](PrinterSettings& p, LiteralProbe&) { p.multi_line = true; }, {1, 1, 4}},
  };
  for (const Case& c : cases) {
    testing::PatternSearch search(c.pattern);
    PrinterSettings printer;
    LiteralProbe probe;
    c.set(printer, probe);
    std::vector<std::string_view> lines;
    // Multi-line cases leave lines empty, and the pass works on the buffer itself.
    if (!printer.multi_line) splitLineRanges(c.data, '\n', lines);
    const BufferStatistics got = statisticsPass(search.pattern(), printer, c.data, lines, probe);
    EXPECT_EQ(got.matches, c.expected.matches) << c.name;
    EXPECT_EQ(got.matched_lines, c.expected.matched_lines) << c.name;
    EXPECT_EQ(got.bytes_searched, c.expected.bytes_searched) << c.name;
  }
}

}  // namespace
}  // namespace sorvik
