/*
 * Tests JSON Lines output, where each file yields a begin message, its match and context messages,
 * and an end message with totals. printJsonWith switches a PatternSearch to JsonLines and prints
 * one file through printJsonForTest. It checks that bytes_printed covers exactly the messages
 * before end, and, when jq is installed, that jq writes every message back unchanged.
 * messageOutline and totalsText reduce the output and the totals to short strings, so each case
 * compares a single line. The cases cover silent files, data value encoding, context with a
 * maximum count, binary cut-off, every byte value, agreement with the count modes and multi-line
 * search.
 */
#include "service/printers/json_printer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "service/searcher/binary_cut.h"
#include "support/json_harness.h"
#include "support/run_sorvik.h"
#include "support/lines_with_nul.h"
#include "support/search_harness.h"
#include "support/system_headers.h"
#include "support/temp_dir.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

using testing::linesWithNul;
using testing::PatternOptions;
using testing::PatternSearch;
using namespace std::string_literals;

// The jq on PATH, or empty.
std::string findJq() {
  // With PATH unset, the search falls back to /usr/bin and /bin.
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const std::string candidate = std::string(dirs.substr(0, colon)) + "/jq";
    // The first executable jq in PATH order is taken.
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    // Once no colon is left the last entry has been tried, so the view is emptied to end the loop.
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
  }
  return {};
}

// jq reads every message and writes it back compact, byte for byte (bar
// the DEL it escapes): each is valid JSON on one line, its keys in order.
void expectJqReadsBack(std::string_view lines) {
  // Static, so PATH is searched once per process however many times this is called.
  static const std::string jq = findJq();
  if (jq.empty()) GTEST_SKIP() << "jq is not on PATH; the messages are not parsed";
  // An empty print gives jq nothing to read and nothing to compare.
  if (lines.empty()) return;
  // From a file: the runner feeds standard input whole before it reads.
  const testing::TempDir dir;
  dir.write("messages", lines);
  const testing::RunResult run = testing::runProgram(jq, {"-c", ".", dir.join("messages")}, {});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string expected;
  // The expected output is the input with each DEL turned into its six-character escape. Any other
  // difference means a message was not compact, not on one line, or had its keys reordered.
  for (const char c : lines) expected += c == '\x7f' ? "\\u007f"s : std::string(1, c);
  EXPECT_EQ(run.out, expected);
}

testing::JsonPrinted printJsonWith(PatternSearch& search, std::string_view data, std::string_view path = "a.txt") {
  // Set after the caller's options and before prepare, so every test prints JSON Lines whatever
  // mode it chose.
  search.settings.printer.output_mode = OutputMode::JsonLines;
  search.prepare();
  testing::JsonPrinted printed = testing::printJsonForTest(search.settings, path, data);
  // The bytes printed are those of the messages before "end".
  if (!printed.text.empty()) {
    // Searching back from size - 2 skips the final line feed and finds the one that ends the
    // message before end, so one past it is the length of all earlier messages. If rfind finds
    // none, npos + 1 wraps to 0.
    const std::size_t end_message = printed.text.rfind('\n', printed.text.size() - 2) + 1;
    EXPECT_EQ(printed.totals.bytes_printed, end_message);
  }
  expectJqReadsBack(printed.text);
  return printed;
}

std::string totalsText(const JsonTotals& totals) {
  // The order is fixed, so one string compare checks all six totals and a failure prints them
  // together.
  return "searches " + std::to_string(totals.searches) + ", with match " + std::to_string(totals.searches_with_match) +
         ", searched " + std::to_string(totals.bytes_searched) + ", printed " + std::to_string(totals.bytes_printed) +
         ", lines " + std::to_string(totals.matched_lines) + ", matches " + std::to_string(totals.matches);
}

// The messages in short: each one's type and line number ("match3").
std::string messageOutline(std::string_view text) {
  std::string outline;
  // Each message is taken to end with a line feed, as the printer writes them.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string_view message = text.substr(at, end - at);
    at = end + 1;
    // 8 is the length of "type":" so this points at the first character of the type name.
    const std::size_t type = message.find("\"type\":\"") + 8;
    if (!outline.empty()) outline += ' ';
    outline += message.substr(type, message.find('"', type) - type);
    const std::size_t number = message.find("\"line_number\":");
    if (number != std::string_view::npos) {
      // 14 is the length of "line_number": and the number runs to the next comma. begin and end
      // carry no line number and appear bare.
      const std::size_t digits = number + 14;
      outline += message.substr(digits, message.find(',', digits) - digits);
    }
  }
  return outline;
}

TEST(JsonPrinter, OneMatchingLine) {
  PatternSearch search("bar");
  const testing::JsonPrinted printed = printJsonWith(search, "foo bar\n");
  EXPECT_EQ(printed.text,
            "{\"type\":\"begin\",\"data\":{\"path\":{\"text\":\"a.txt\"}}}\n"
            "{\"type\":\"match\",\"data\":{\"path\":{\"text\":\"a.txt\"},\"lines\":{\"text\":\"foo bar\\n\"},"
            "\"line_number\":1,\"absolute_offset\":0,\"submatches\":[{\"match\":{\"text\":\"bar\"},\"start\":4,"
            "\"end\":7}]}}\n"
            "{\"type\":\"end\",\"data\":{\"path\":{\"text\":\"a.txt\"},\"binary_offset\":null,\"stats\":{\"elapsed\":"
            "{\"secs\":0,\"nanos\":0,\"human\":\"0.000000s\"},\"searches\":1,\"searches_with_match\":1,"
            "\"bytes_searched\":8,\"bytes_printed\":223,\"matched_lines\":1,\"matches\":1}}}\n");
  // 223 is the begin and match messages with their line feeds. Searched 8 is the whole line with
  // its line feed.
  EXPECT_EQ(totalsText(printed.totals), "searches 1, with match 1, searched 8, printed 223, lines 1, matches 1");
}

// Files that write nothing, and what they still count.
TEST(JsonPrinter, SilentFiles) {
  struct Case {
    const char* name;
    std::string pattern;
    PatternOptions options;
    std::string data;
    std::function<void(PrinterSettings&)> set;
    std::string_view totals;
  };
  const auto none = [](PrinterSettings&) {};
  // foobar and barn hold bar only inside words. The byte-order mark alone counts as 0 bytes
  // searched. A NUL in the first read ends the file before any byte is counted. The pre-test
  // leaves even the search uncounted. Quiet still counts 2 lines and 3 matches over 16 bytes. x*
  // finds an empty match before a, before b and at the end of each ab line, 3 × 2 = 6.
  const Case cases[] = {
      {"no match", "bar", {.word = true}, "foobar\nbarn\n", none,
       "searches 1, with match 0, searched 12, printed 0, lines 0, matches 0"},
      {"empty file", "[0-9]+", {}, "", none, "searches 1, with match 0, searched 0, printed 0, lines 0, matches 0"},
      {"only a byte-order mark", "[0-9]+", {}, "\xef\xbb\xbf", none,
       "searches 1, with match 0, searched 0, printed 0, lines 0, matches 0"},
      {"NUL in the first read", "bar", {}, "a\0bar\n"s, none,
       "searches 1, with match 0, searched 0, printed 0, lines 0, matches 0"},
      {"the file pre-test rules it out", "bar", {}, "foo\n", none,
       "searches 0, with match 0, searched 0, printed 0, lines 0, matches 0"},
      {"quiet", "bar", {}, "foo bar\nbar bar\n", [](PrinterSettings& p) { p.quiet = true; },
       "searches 1, with match 1, searched 16, printed 0, lines 2, matches 3"},
      // The last line has no terminator; its end holds an empty match all the same.
      {"empty matches", "x*", {}, "ab\nab", [](PrinterSettings& p) { p.quiet = true; },
       "searches 1, with match 1, searched 5, printed 0, lines 2, matches 6"},
  };
  for (const Case& c : cases) {
    PatternSearch search(c.pattern, c.options);
    // Applied before printJsonWith, which then sets the output mode itself.
    c.set(search.settings.printer);
    const testing::JsonPrinted printed = printJsonWith(search, c.data);
    EXPECT_EQ(printed.text, "") << c.name;
    EXPECT_EQ(totalsText(printed.totals), c.totals) << c.name;
  }
}

// The bytes of "lines", "match" and "path" values, and offsets.
TEST(JsonPrinter, DataValues) {
  struct Case {
    std::string pattern;
    std::string data;
    std::string path;
    bool crlf;
    std::string match_message;  // the message after "begin"
  };
  // The shared start of every match message for the path a.txt.
  const std::string head = R"({"type":"match","data":{"path":{"text":"a.txt"},)";
  const Case cases[] = {
      // CRLF: the line keeps its CR, the pattern does not see it.
      {"bar$", "foo bar\r\n", "a.txt", true,
       head + R"("lines":{"text":"foo bar\r\n"},"line_number":1,"absolute_offset":0,)" +
           R"("submatches":[{"match":{"text":"bar"},"start":4,"end":7}]}})"},
      {"bar", "caf\xe9 bar\n", "a.txt", false,
       head + R"("lines":{"bytes":"Y2Fm6SBiYXIK"},"line_number":1,"absolute_offset":0,)" +
           R"("submatches":[{"match":{"text":"bar"},"start":5,"end":8}]}})"},
      {"\xff", "a\xff\n", "a.txt", false,
       head + R"("lines":{"bytes":"Yf8K"},"line_number":1,"absolute_offset":0,)" +
           R"("submatches":[{"match":{"bytes":"/w=="},"start":1,"end":2}]}})"},
      // U+0085 and DEL are copied, the tab escaped; offsets count after the
      // byte-order mark.
      {"bar", "\xef\xbb\xbfx\n\xc2\x85\x7f\tbar\n", "a.txt", false,
       head + "\"lines\":{\"text\":\"\xc2\x85\x7f\\tbar\\n\"},\"line_number\":2,\"absolute_offset\":2," +
           R"("submatches":[{"match":{"text":"bar"},"start":4,"end":7}]}})"},
      {"bar", "bar\n", "\xff.txt", false,
       R"({"type":"match","data":{"path":{"bytes":"/y50eHQ="},"lines":{"text":"bar\n"},"line_number":1,)"
       R"("absolute_offset":0,"submatches":[{"match":{"text":"bar"},"start":0,"end":3}]}})"},
  };
  for (const Case& c : cases) {
    // Only the \xff case searches as a fixed string; the others use the default options.
    PatternSearch search(c.pattern, {.fixed = c.pattern == "\xff"});
    search.settings.printer.crlf = c.crlf;
    const testing::JsonPrinted printed = printJsonWith(search, c.data, c.path);
    // second is where the match message starts. begin keeps its line feed and match does not.
    const std::size_t second = printed.text.find('\n') + 1;
    const std::string_view begin = std::string_view(printed.text).substr(0, second);
    const std::string_view match = std::string_view(printed.text).substr(second, printed.text.find('\n', second) - second);
    EXPECT_EQ(match, c.match_message) << c.data;
    // The "end" message counts "begin" and "match" with their line feeds.
    EXPECT_EQ(printed.totals.bytes_printed, begin.size() + match.size() + 1) << c.data;
    // Every message names the path by the same value.
    const std::string path_key = "\"path\":" + std::string(begin.substr(31, begin.size() - 34));
    std::size_t named = 0;
    for (std::size_t at = 0; (at = printed.text.find(path_key, at)) != std::string::npos; ++at) ++named;
    EXPECT_EQ(named, 3u) << path_key;
  }
}

TEST(JsonPrinter, ContextAndMaximumCount) {
  struct Case {
    std::string data;
    std::string pattern;
    std::uint64_t max_count, before, after;
    bool invert;
    std::string_view outline;
    std::uint64_t bytes_searched;
    std::uint64_t matched_lines;
  };
  // Lines: 1 hit, 2 hit, 3 x, 4 hit, 5 x, 6 hit, 7 x.
  const std::string hits = "hit\nhit\nx\nhit\nx\nhit\nx\n";  // 22 bytes
  const Case cases[] = {
      // A hit within the after-context of the count's last hit still
      // matches; the next one further away ends the search there.
      {hits, "hit", 2, 0, 3, false, "begin match1 match2 context3 match4 context5 end", 14, 3},
      {hits, "hit", 2, 0, 0, false, "begin match1 match2 end", 8, 2},
      // The after-context reaches the last line: all of it was searched.
      {hits, "hit", 2, 0, 5, false, "begin match1 match2 context3 match4 context5 match6 context7 end", 22, 4},
      {"x\nx\nhit\nx\nx\nx\nhit\n", "hit", 0, 1, 1, false, "begin context2 match3 context4 context6 match7 end", 18, 2},
      {"a\nb\na\nb\n", "a", 1, 1, 0, true, "begin context1 match2 end", 4, 1},
  };
  for (const Case& c : cases) {
    PatternSearch search(c.pattern);
    PrinterSettings& printer = search.settings.printer;
    printer.max_count = c.max_count;
    printer.before_context = c.before;
    printer.after_context = c.after;
    printer.invert = c.invert;
    const testing::JsonPrinted printed = printJsonWith(search, c.data);
    EXPECT_EQ(messageOutline(printed.text), c.outline) << c.outline;
    EXPECT_EQ(printed.totals.bytes_searched, c.bytes_searched) << c.outline;
    EXPECT_EQ(printed.totals.matched_lines, c.matched_lines) << c.outline;
    // The end message carries the same bytes_searched as the totals.
    EXPECT_NE(printed.text.find("\"bytes_searched\":" + std::to_string(c.bytes_searched) + ","), std::string::npos);
  }
  // Context lines carry no submatches, but under invert a context line
  // shows the matches that kept it from being a hit.
  PatternSearch search("hit");
  search.settings.printer.after_context = 1;
  // The after-context line x shows an empty submatch list.
  EXPECT_NE(printJsonWith(search, "hit\nx\n").text.find(R"("lines":{"text":"x\n"},"line_number":2,"absolute_offset":4,"submatches":[]}})"),
            std::string::npos);
  PatternSearch inverted("a");
  inverted.settings.printer.invert = true;
  inverted.settings.printer.before_context = 1;
  // Under invert the context line a lists the match of a that kept it from being a hit.
  EXPECT_NE(printJsonWith(inverted, "a\nb\n").text.find(R"("submatches":[{"match":{"text":"a"},"start":0,"end":1}]}})"),
            std::string::npos);
}

TEST(JsonPrinter, BinaryFileStopsWhereAReaderWould) {
  const std::string data = linesWithNul(100'000, 70'000);
  const std::uint64_t cut = streamingCut(data, 70'000);
  ASSERT_GT(cut, 0u);
  ASSERT_LT(cut, 70'000u);
  std::uint64_t before_cut = 0;
  // Counts occurrences of match that start before the cut. find returns npos when none is left,
  // and npos is never below the cut.
  for (std::size_t at = data.find("match"); at < cut; at = data.find("match", at + 1)) ++before_cut;

  PatternSearch search("match");
  const testing::JsonPrinted printed = printJsonWith(search, data);
  // Only lines before the cut are matched and exactly the bytes up to it are searched, yet the end
  // message still reports offset 70000.
  EXPECT_EQ(printed.totals.matched_lines, before_cut);
  EXPECT_EQ(printed.totals.bytes_searched, cut);
  EXPECT_NE(printed.text.find("\"binary_offset\":70000,"), std::string::npos);

  // Without binary detection the NUL is just a byte.
  search.settings.printer.no_binary_detection = true;
  const testing::JsonPrinted whole = printJsonWith(search, data);
  EXPECT_EQ(whole.totals.bytes_searched, data.size());
  EXPECT_NE(whole.text.find("\"binary_offset\":null,"), std::string::npos);
}

TEST(JsonPrinter, HostileBytes) {
  // Every byte value in lines and paths.
  std::string data;
  std::string all_bytes;
  // data gets one x?x line per byte value except the line feed (255 lines), then a line of all 256
  // bytes that also holds an x: 256 matched lines.
  for (int byte = 0; byte < 256; ++byte) {
    all_bytes += static_cast<char>(byte);
    if (byte != '\n') data += "x"s + static_cast<char>(byte) + "x\n";
  }
  data += all_bytes + "\n";
  const std::string control_path = "dir\x01/\x1f\"\\\x7f\xc2\x85.txt";
  // all_bytes as a path holds a NUL, slashes and every control byte. control_path mixes controls,
  // a quote, a backslash, DEL and U+0085. Each run also goes through the byte-count and jq checks
  // in printJsonWith.
  for (const std::string& path : {all_bytes, control_path}) {
    PatternSearch search("x");
    search.settings.printer.no_binary_detection = true;
    const testing::JsonPrinted printed = printJsonWith(search, data, path);
    EXPECT_EQ(printed.totals.matched_lines, 256u);
  }

  // A long line, and a line of many submatches.
  const std::size_t long_line = testing::caseCount(4, 100) << 20;
  PatternSearch search("needle");
  const testing::JsonPrinted printed = printJsonWith(search, std::string(long_line, 'a') + "needle\n");
  // The extra 7 is needle and its line feed.
  EXPECT_EQ(printed.totals.bytes_searched, long_line + 7);
  EXPECT_EQ(printed.totals.matches, 1u);
  const std::size_t many = testing::caseCount(100'000, 1'000'000);
  PatternSearch each("a");
  // The a's with no line feed form one line holding one one-byte match per byte.
  EXPECT_EQ(printJsonWith(each, std::string(many, 'a')).totals.matches, many);
}

// On real text the printer finds the lines and matches the searcher's
// count modes find, whichever prefilter narrows its lines.
TEST(JsonPrinter, AgreesWithTheSearcherCounts) {
  std::string text;
  for (const std::string& file : testing::systemHeaderFiles(1u << 20)) text += file;
  if (text.empty()) GTEST_SKIP() << "no C headers under /usr/include";
  struct Case {
    std::string pattern;
    PatternOptions options;
    std::function<void(PrinterSettings&)> set;
  };
  const auto none = [](PrinterSettings&) {};
  const Case cases[] = {
      {"struct", {.fixed = true}, none},
      {"define|include", {}, none},
      {"[A-Z]{3,}_[0-9]+", {}, none},
      {"^#\\s*if", {}, none},
      {"size_t", {.word = true}, none},
      {"STRUCT", {.ignore_case = true}, none},
      {"[a-z]+_t\\b", {.pcre2 = true}, none},
      {"extern", {}, [](PrinterSettings& p) { p.invert = true; }},
      {"const", {}, [](PrinterSettings& p) { p.max_count = 5; }},
  };
  // The number the searcher writes in a count mode.
  const auto counted = [&](const Case& c, OutputMode mode) -> std::uint64_t {
    // Runs the same pattern and options in a count mode and parses the number written. Empty
    // output reads as 0.
    PatternSearch search(c.pattern, c.options);
    c.set(search.settings.printer);
    search.settings.printer.output_mode = mode;
    const std::string written = search.text(text);
    return written.empty() ? 0 : std::stoull(written);
  };
  for (const Case& c : cases) {
    PatternSearch search(c.pattern, c.options);
    c.set(search.settings.printer);
    // Quiet keeps the JSON side down to its totals, which the quiet case in SilentFiles shows are
    // still counted.
    search.settings.printer.quiet = true;
    const JsonTotals totals = printJsonWith(search, text).totals;
    EXPECT_EQ(totals.matched_lines, counted(c, OutputMode::Count)) << c.pattern;
    if (!search.settings.printer.invert) {
      EXPECT_EQ(totals.matches, counted(c, OutputMode::CountMatches)) << c.pattern;
    }
  }
}

// With the multi-line switch and a pattern that can match a line feed, the
// buffer is searched whole and matches on adjacent lines print together.
TEST(JsonPrinter, WholeBuffer) {
  const auto multiLine = [](std::string pattern) {
    // Built on the heap with multi_line already set, so each case adds only its own printer
    // settings.
    auto search = std::make_unique<PatternSearch>(std::move(pattern));
    search->settings.printer.multi_line = true;
    return search;
  };
  // Matches on lines 3 and 4: one message from line 3, offsets from its start.
  auto grouped = multiLine("foo|bar|\\nqq");
  EXPECT_EQ(messageOutline(printJsonWith(*grouped, "x\ny\nfoo\nbar\nq\n").text), "begin match3 end");
  EXPECT_NE(printJsonWith(*grouped, "x\ny\nfoo\nbar\nq\n")
                .text.find(R"("lines":{"text":"foo\nbar\n"},"line_number":3,"absolute_offset":4,"submatches":[)"
                           R"({"match":{"text":"foo"},"start":0,"end":3},{"match":{"text":"bar"},"start":4,"end":7}]}})"),
            std::string::npos);

  struct Case {
    std::string pattern;
    std::string data;
    std::function<void(PrinterSettings&)> set;
    std::string_view outline;
    std::string_view totals;
  };
  const auto none = [](PrinterSettings&) {};
  const std::string text = "a\nb\nfoo\nbar\nc\nd\ne\nbar\n";  // 22 bytes
  const Case cases[] = {
      {"foo\\nbar", text, [](PrinterSettings& p) { p.before_context = 1, p.after_context = 1; },
       "begin context2 match3 context5 end", "searches 1, with match 1, searched 22, printed 484, lines 2, matches 1"},
      // The count is reached by the lines of the first span.
      {"foo\\nbar|^bar", text, [](PrinterSettings& p) { p.max_count = 1; }, "begin match3 end",
       "searches 1, with match 1, searched 12, printed 229, lines 2, matches 1"},
      {"foo\\nbar", text, [](PrinterSettings& p) { p.invert = true; }, "begin match1 match2 match5 match6 match7 match8 end",
       "searches 1, with match 1, searched 22, printed 806, lines 6, matches 0"},
      {"[xz]{3}\\n", text, none, "", "searches 1, with match 0, searched 22, printed 0, lines 0, matches 0"},
  };
  for (const Case& c : cases) {
    auto search = multiLine(c.pattern);
    c.set(search->settings.printer);
    const testing::JsonPrinted printed = printJsonWith(*search, c.data);
    EXPECT_EQ(messageOutline(printed.text), c.outline) << c.pattern;
    EXPECT_EQ(totalsText(printed.totals), c.totals) << c.pattern;
  }

  // Only a NUL within the first 64 KiB makes the buffer binary.
  auto nul = multiLine("match\\n?");
  const std::string late = linesWithNul(100'000, 70'000);
  const testing::JsonPrinted searched = printJsonWith(*nul, late);
  EXPECT_EQ(searched.totals.bytes_searched, 100'000u);
  EXPECT_NE(searched.text.find("\"binary_offset\":null,"), std::string::npos);
  const testing::JsonPrinted early = printJsonWith(*nul, linesWithNul(100'000, 100));
  EXPECT_EQ(early.text, "");
  EXPECT_EQ(totalsText(early.totals), "searches 1, with match 0, searched 0, printed 0, lines 0, matches 0");
}

}  // namespace
}  // namespace sorvik
