/*
 * Tests the line searcher's core: where output stops in a file found binary by a NUL byte, how
 * literal pre-tests drop files before any line is split, headings, the path-only modes, the kind
 * of output block recorded, and inputs that could show quadratic work or crash. Most cases build a
 * PatternSearch, adjust its settings and compare the text printed for a file named "f".
 * streamingCut and binaryNulOffset are called directly, so their offsets can be checked against
 * data from linesWithNul.
 */
#include "service/searcher/searcher_core.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "service/printers/file_output.h"
#include "service/searcher/binary_cut.h"
#include "support/lines_with_nul.h"
#include "support/search_harness.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

using testing::linesWithNul;
using testing::PatternOptions;
using testing::PatternSearch;
using namespace std::string_literals;

// This is the warning's fixed start. The cases append the NUL's offset and ")\n", and put "f: " in
// front when file names are on.
constexpr std::string_view kWarning = "WARNING: stopped searching binary file after match (found \"\\0\" byte around offset ";

// The lines of the text before `end` that hold "match".
std::string matchingLinesBefore(std::string_view text, std::size_t end) {
  std::string out;
  // Walks whole lines from the start and keeps those that hold "match". end is taken to lie at a
  // line boundary, such as a cut, with every line before it ending in '\n'.
  for (std::size_t at = 0; at < end;) {
    const std::size_t newline = text.find('\n', at);
    const std::string_view line = text.substr(at, newline - at + 1);
    if (line.find("match") != std::string_view::npos) out += line;
    at = newline + 1;
  }
  return out;
}

TEST(SearcherCore, StreamingCut) {
  struct Case {
    std::string data;
    std::size_t nul;
    std::uint64_t cut;
  };
  // cut is the end of the last complete line in the reads before the one holding the NUL, or 0 if
  // there is none. "x\n" ends inside the first three bytes, giving 2; "xxx\nmatch\n" has no line
  // feed in them, giving 0 even though "match" ends before the NUL.
  const Case cases[] = {
      // The first read takes 3 bytes without a line feed; the second holds
      // the NUL.
      {std::string(200, 'x'), 10, 0},
      {"x\nxxxxxxxxxxxxxxxx", 10, 2},
      {"xxx\nmatch\nxxxxxxx", 10, 0},
      {"ab", 1, 0},
      // A line longer than the buffer doubles it.
      {std::string(300'000, 'a'), 250'000, 0},
  };
  for (const Case& c : cases) {
    std::string data = c.data;
    // The NUL goes into a copy, and the unchanged c.data labels the failure.
    data[c.nul] = '\0';
    EXPECT_EQ(streamingCut(data, c.nul), c.cut) << c.data.substr(0, 20);
  }
  // 70,000 among short lines: the end of the last line within the bytes of
  // the first two reads, 3 and then 65,536 less the unfinished line.
  const std::string lines = linesWithNul(100'000, 70'000);
  const std::uint64_t first_line_end = lines.find('\n') + 1;
  // If the first line ends inside the first 3-byte read, the second read's 65,536 bytes start
  // after it; otherwise the unfinished bytes stay and the read ends at 65,536. For example, a
  // first line ending at 3 gives 65,539.
  const std::uint64_t second_read_end = first_line_end <= 3 ? first_line_end + 65'536 : 65'536;
  EXPECT_EQ(streamingCut(lines, 70'000), lines.rfind('\n', second_read_end - 1) + 1);
}

TEST(SearcherCore, BinaryNulOffset) {
  const std::string late = linesWithNul(100'000, 70'000);
  // The third argument limits the look to the first 64 KiB, so the NUL at 70,000 is found only
  // without it. The second argument is where the look starts, so starting past 70,000 finds
  // nothing.
  EXPECT_EQ(binaryNulOffset(late, 0, false), 70'000u);
  EXPECT_EQ(binaryNulOffset(late, 0, true), std::nullopt);  // past the first 64 KiB
  EXPECT_EQ(binaryNulOffset(late, 70'001, false), std::nullopt);
  // The s suffix keeps the bytes after the NUL; a plain literal converted through const char*
  // would stop at it.
  EXPECT_EQ(binaryNulOffset("ab\0c"s, 0, true), 2u);
  EXPECT_EQ(binaryNulOffset("abc", 0, false), std::nullopt);
}

TEST(SearcherCore, BinaryFiles) {
  const std::string late = linesWithNul(100'000, 70'000);
  // These are the lines holding "match" before the cut, which the Lines cases print ahead of the
  // warning.
  const std::string printed = matchingLinesBefore(late, streamingCut(late, 70'000));
  ASSERT_FALSE(printed.empty());
  // The line before the NUL matches, but the first read ends at byte 3
  // without a line feed and the second holds the NUL.
  std::string early = "xxx\nmatch\n" + std::string(190, 'y');
  // The NUL replaces the first "y", at offset 10.
  early[10] = '\0';
  // kind is the expected block kind of the last record, and binary_files the expected number of
  // files counted as binary.
  struct Case {
    const char* name;
    std::function<void(SearchSettings&)> set;
    const std::string* data;
    std::string expected;
    BlockKind kind;
    std::uint64_t binary_files;
  };
  const auto lines = [](SearchSettings& s) { s.printer.output_mode = OutputMode::Lines; };
  // Only FilesWithoutMatch counts the file as binary. The count modes print nothing, and
  // FilesWithMatches prints the path without a warning.
  const Case cases[] = {
      {"lines before the cut and the warning", lines, &late, printed + std::string(kWarning) + "70000)\n",
       BlockKind::Counted, 0},
      {"the warning names the file",
       [&](SearchSettings& s) {
         lines(s);
         s.with_filename = true;
       },
       &late, "" /* below */, BlockKind::Counted, 0},
      {"no heading before binary lines",
       [&](SearchSettings& s) {
         lines(s);
         s.heading = true;
         s.printer.no_path_prefix = true;
         s.with_filename = true;
       },
       &late, printed + "f: " + std::string(kWarning) + "70000)\n", BlockKind::Counted, 0},
      {"nothing when the cut comes first", lines, &early, "", BlockKind::PlainText, 0},
      {"files with matches: the path, no warning",
       [](SearchSettings& s) { s.printer.output_mode = OutputMode::FilesWithMatches; }, &late, "f\n",
       BlockKind::Counted, 0},
      {"count: nothing", [](SearchSettings& s) { s.printer.output_mode = OutputMode::Count; }, &late, "",
       BlockKind::PlainText, 0},
      {"count matches: nothing", [](SearchSettings& s) { s.printer.output_mode = OutputMode::CountMatches; }, &late,
       "", BlockKind::PlainText, 0},
      {"files without match: counted, not listed",
       [](SearchSettings& s) { s.printer.output_mode = OutputMode::FilesWithoutMatch; }, &late, "",
       BlockKind::PlainText, 1},
  };
  for (const Case& c : cases) {
    PatternSearch search("match");
    search.settings.binary_detection = 1;
    c.set(search.settings);
    const testing::SearchedBuffer searched = search.search("f", *c.data);
    std::string expected = c.expected;
    // This row's expectation depends on printed, so it is built here rather than in the table.
    if (std::string_view(c.name) == "the warning names the file") {
      // Each line carries the path; so does the warning.
      expected.clear();
      for (std::size_t at = 0; at < printed.size();) {
        const std::size_t end = printed.find('\n', at) + 1;
        expected += "f:" + printed.substr(at, end - at);
        at = end;
      }
      expected += "f: " + std::string(kWarning) + "70000)\n";
    }
    EXPECT_EQ(searched.text, expected) << c.name;
    // The kind is checked only when a block was recorded.
    if (!searched.records.empty()) {
      EXPECT_EQ(searched.records.back().block_kind, static_cast<int>(c.kind)) << c.name;
    }
    EXPECT_EQ(searched.binary_files, c.binary_files) << c.name;
  }
}

// With the multi-line switch and a pattern that can match a line feed, a
// NUL past the first 64 KiB leaves the file text.
TEST(SearcherCore, WholeBufferPatternsLookAtTheFirst64KiB) {
  // A NUL at 70,000 lies past the first 64 KiB, so the file counts as text and, having no match,
  // is listed. A NUL at 100 makes it binary: not listed, and counted.
  for (const auto& [nul, binary] : {std::pair<std::size_t, bool>{70'000, false}, {100, true}}) {
    PatternSearch search("nowhere\nto be found");
    search.settings.binary_detection = 1;
    search.settings.printer.multi_line = true;
    search.settings.printer.output_mode = OutputMode::FilesWithoutMatch;
    const testing::SearchedBuffer searched = search.search("f", linesWithNul(100'000, nul));
    EXPECT_EQ(searched.text, binary ? "" : "f\n") << nul;
    EXPECT_EQ(searched.binary_files, binary ? 1u : 0u) << nul;
  }
}

// A file without the pre-test literal is done before any line is split:
// no count line even with zero counts on, while a file that has the literal
// but no matching line gets its zero count.
TEST(SearcherCore, PretestRejection) {
  // without_literal is the expected text for data lacking "abc"; with_literal is the expected text
  // for data that holds "abc" but has no matching line.
  struct Case {
    OutputMode mode;
    std::string without_literal;
    std::string with_literal;
  };
  const Case cases[] = {
      {OutputMode::Lines, "", ""},
      {OutputMode::FilesWithMatches, "", ""},
      {OutputMode::FilesWithoutMatch, "f\n", "f\n"},
      {OutputMode::Count, "", "f:0\n"},
      {OutputMode::CountMatches, "", "f:0\n"},
  };
  for (const Case& c : cases) {
    for (bool regex : {false, true}) {
      PatternSearch search(regex ? "abc[0-9]" : "abc9", PatternOptions{.fixed = !regex});
      search.settings.with_filename = true;
      search.settings.printer.output_mode = c.mode;
      search.settings.printer.statistics = true;
      search.prepare();
      // The builder leaves the pre-test out when it owes zero counts.
      const LiteralProbe pretest = search.settings.line_prefilter;
      ASSERT_TRUE(pretest.present);
      // zero_counts goes on only after prepare, so the builder still made the probe, which is then
      // installed by hand as the file pre-test.
      search.settings.file_pretest = pretest;
      search.settings.printer.zero_counts = true;
      // "xyz\nabd\n" is 8 bytes without "abc". A rejected file still counts as searched, with all
      // 8 bytes.
      const testing::SearchedBuffer rejected = testing::searchBufferForTest(search.settings, "f", "xyz\nabd\n");
      EXPECT_EQ(rejected.text, c.without_literal) << static_cast<int>(c.mode);
      if (c.mode != OutputMode::FilesWithoutMatch) {
        EXPECT_EQ(rejected.statistics.files_searched, 1u);
        EXPECT_EQ(rejected.statistics.bytes_searched, 8u);
      }
      // Only the regex allows data that passes the pre-test yet matches no line: "abcd" holds
      // "abc" but no digit follows it.
      if (regex) {
        const testing::SearchedBuffer passed = testing::searchBufferForTest(search.settings, "f", "xyz\nabcd\n");
        EXPECT_EQ(passed.text, c.with_literal) << static_cast<int>(c.mode);
      }
    }
  }
}

TEST(SearcherCore, AnyOfLiterals) {
  PatternSearch search("(foo|bar)[0-9]");
  search.settings.printer.output_mode = OutputMode::Count;
  search.prepare();
  ASSERT_EQ(search.settings.any_of_literals.size(), 2u);
  // zero_counts is set after prepare so the two literals stay. A file with neither literal then
  // prints no zero count, while "foo\nbaz\n" passes and prints 0.
  search.settings.printer.zero_counts = true;
  const auto text = [&](std::string_view data) { return testing::searchBufferForTest(search.settings, "f", data).text; };
  EXPECT_EQ(text("foo\nbaz\n"), "0\n");  // passes: "foo" is there
  EXPECT_EQ(text("fox\nbaz\n"), "");     // neither literal
  EXPECT_EQ(text("bar1\nfoo2\n"), "2\n");
}

TEST(SearcherCore, Heading) {
  PatternSearch search("x");
  search.settings.printer.output_mode = OutputMode::Lines;
  search.settings.printer.line_number = true;
  search.settings.printer.no_path_prefix = true;
  search.settings.heading = true;
  search.settings.with_filename = true;
  // With a heading the path prints once, on its own line, and no_path_prefix drops it from the
  // lines; a file without a match gets no heading.
  EXPECT_EQ(search.text("a\nx\n", "dir/f"), "dir/f\n2:x\n");
  EXPECT_EQ(search.text("a\nb\n", "dir/f"), "");
  // In the plain lines mode the prefix stays.
  search.settings.printer.output_mode = OutputMode::PlainLines;
  EXPECT_EQ(search.text("a\nx\n", "dir/f"), "dir/f\ndir/f:2:x\n");
}

TEST(SearcherCore, PathOnlyModes) {
  struct Case {
    const char* pattern;
    PatternOptions options;
    std::string data;
    bool matches;
  };
  const Case cases[] = {
      {"needle", {.fixed = true}, "a\nneedle\n", true},  // a conclusive pre-test
      {"needle", {.fixed = true}, "a\nneedl\n", false},
      {"ne+dle", {}, "a\nneeedle\n", true},
      {"ne+dle", {}, "a\nnedl needle\n", true},
      {"ne+dl[aeiou]", {}, "needl needlx\n", false},
      {"need.e", {.ignore_case = true}, "x\nNEEDLE\n", true},  // caseless: only lines with the literal
      {"need.e", {.ignore_case = true}, "NEED\nLE\n", false},
      {"a\nb", {}, "a\nb\n", false},  // no line holds a line feed
  };
  for (const Case& c : cases) {
    for (OutputMode mode : {OutputMode::FilesWithMatches, OutputMode::FilesWithoutMatch}) {
      PatternSearch search(c.pattern, c.options);
      search.settings.printer.output_mode = mode;
      // listed is true exactly when the mode agrees with the data: FilesWithMatches lists matching
      // data, and FilesWithoutMatch lists the rest.
      const bool listed = (mode == OutputMode::FilesWithMatches) == c.matches;
      EXPECT_EQ(search.text(c.data), listed ? "f\n" : "") << c.pattern << " " << c.data;
      EXPECT_TRUE(search.settings.path_only);
    }
  }
  // With the multi-line switch the buffer is one text.
  PatternSearch multi("a\nb");
  multi.settings.printer.output_mode = OutputMode::FilesWithMatches;
  multi.settings.printer.multi_line = true;
  EXPECT_EQ(multi.text("a\nb\n"), "f\n");
}

TEST(SearcherCore, BlockKinds) {
  PatternSearch search("x[0-9]");
  search.settings.printer.output_mode = OutputMode::Count;
  search.settings.printer.zero_counts = true;
  // A match makes a FileResult block; a zero count, printed because zero_counts is on, makes a
  // PlainText block.
  const testing::SearchedBuffer matched = search.search("f", "x1\n");
  ASSERT_EQ(matched.records.size(), 1u);
  EXPECT_EQ(matched.records[0].block_kind, static_cast<int>(BlockKind::FileResult));
  const testing::SearchedBuffer zero = search.search("f", "x\n");
  ASSERT_EQ(zero.records.size(), 1u);
  EXPECT_EQ(zero.records[0].block_kind, static_cast<int>(BlockKind::PlainText));
}

// Inputs that would show quadratic work or a crash: one 64 MiB line,
// millions of empty lines (ten million in the long run), NULs everywhere,
// CRLF lines, invalid UTF-8 around a Unicode word.
TEST(SearcherCore, BadInput) {
  // long_line and long_miss are each a single 64 MiB line, with and without "needle".
  const std::string long_line = std::string(64u << 20, 'a') + "needle\n";
  const std::string long_miss = std::string(64u << 20, 'a') + "\n";
  const std::string empty_lines(testing::caseCount(1'000'000, 10'000'000), '\n');
  const std::string empty_count = std::to_string(empty_lines.size()) + "\n";
  // This is 1 MiB of NULs. With nul_data each NUL ends a line, so "^$" counts 1,048,576 empty
  // lines and the count itself ends in a NUL.
  const std::string nuls(1u << 20, '\0');
  const std::string crlf = "a end\r\nb endx\r\nend\r\n";
  const std::string utf8 = "\xff" "abc\xff\nxabc\n\xc3" "abc\n\xc3\xa9" "abc\n\xc3\xa9 abc\n";
  const auto mode = [](OutputMode m) { return [m](SearchSettings& s) { s.printer.output_mode = m; }; };
  const auto numbered = [](SearchSettings& s) {
    s.printer.output_mode = OutputMode::Lines;
    s.printer.line_number = true;
  };
  struct Case {
    const char* name;
    const char* pattern;
    PatternOptions options;
    std::function<void(SearchSettings&)> set;
    const std::string* data;
    std::string expected;
  };
  const Case cases[] = {
      {"long line: count", "need[l]e", {}, mode(OutputMode::Count), &long_line, "1\n"},
      {"long line: only the match", "need[l]e", {},
       [&](SearchSettings& s) {
         numbered(s);
         s.printer.only_matching = true;
       },
       &long_line, "1:needle\n"},
      {"long line: no match", "a[0-9]", {}, numbered, &long_miss, ""},
      {"long line: inverted count", "a[0-9]", {},
       [&](SearchSettings& s) {
         s.printer.output_mode = OutputMode::Count;
         s.printer.invert = true;
       },
       &long_miss, "1\n"},
      {"empty lines: count", "^$", {}, mode(OutputMode::Count), &empty_lines, empty_count},
      {"empty lines: inverted count", "x", {},
       [&](SearchSettings& s) {
         s.printer.output_mode = OutputMode::Count;
         s.printer.invert = true;
       },
       &empty_lines, empty_count},
      {"empty lines: nothing", "x", {}, numbered, &empty_lines, ""},
      {"NULs: binary, nothing", "x*", {},
       [&](SearchSettings& s) {
         // The NUL at offset 0 cuts before any line, so even "x*", which matches every line,
         // prints nothing.
         numbered(s);
         s.binary_detection = 1;
       },
       &nuls, ""},
      {"NULs: binary, not listed", "x", {},
       [&](SearchSettings& s) {
         s.printer.output_mode = OutputMode::FilesWithoutMatch;
         s.binary_detection = 1;
       },
       &nuls, ""},
      {"NULs as terminators", "^$", {},
       [&](SearchSettings& s) {
         s.printer.output_mode = OutputMode::Count;
         s.printer.nul_data = true;
       },
       &nuls, "1048576"s + '\0'},
      {"CRLF: end of line before the carriage return", "end$", {},
       [&](SearchSettings& s) {
         numbered(s);
         s.printer.crlf = true;
       },
       &crlf, "1:a end\r\n3:end\r\n"},
      {"CRLF: count", "d$", {},
       [&](SearchSettings& s) {
         s.printer.output_mode = OutputMode::Count;
         s.printer.crlf = true;
       },
       &crlf, "2\r\n"},
      // Invalid UTF-8 beside a Unicode word leaves it unbounded; to ASCII
      // words every byte from 0x80 is a non-word byte.
      {"Unicode word beside invalid UTF-8", "abc", {.fixed = true, .unicode = true, .word = true}, numbered, &utf8,
       "5:\xc3\xa9 abc\n"},
      {"ASCII word beside bytes from 0x80", "abc", {.fixed = true, .word = true},
       [&](SearchSettings& s) {
         numbered(s);
         s.printer.unicode_word = false;
       },
       &utf8, "1:\xff" "abc\xff\n3:\xc3" "abc\n4:\xc3\xa9" "abc\n5:\xc3\xa9 abc\n"},
  };
  for (const Case& c : cases) {
    PatternSearch search(c.pattern, c.options);
    c.set(search.settings);
    const std::string text = search.text(*c.data);
    // Sizes are compared first, and the text only when under 1,000 bytes, so a failure on the
    // large inputs does not print megabytes.
    EXPECT_EQ(text.size(), c.expected.size()) << c.name;
    if (text.size() < 1000) {
      EXPECT_EQ(text, c.expected) << c.name;
    }
  }
}

}  // namespace
}  // namespace sorvik
