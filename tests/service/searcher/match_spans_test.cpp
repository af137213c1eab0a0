/*
 * Tests the buffer-level span helpers: splitting a buffer into line spans, collecting match spans
 * over the whole buffer, mapping spans from a CRLF-free copy back to the buffer, and joining spans
 * into groups of lines. Collection cases run with both the own engine and PCRE2, which must give
 * the same spans. Spans are compared as "[start,end)" text, so a failure shows the whole list.
 */
#include "service/searcher/match_spans.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "match/compile_pattern.h"
#include "service/searcher/line_spans.h"
#include "service/searcher/match_groups.h"

namespace sorvik {
namespace {

// On a failed compile the expectation fails and a default CompiledPattern is returned, so the
// remaining checks still run.
std::unique_ptr<CompiledPattern> compiled(const std::string& text, bool pcre2 = false) {
  PatternSpec spec;
  spec.text = text;
  spec.unicode = 1;
  spec.use_pcre2 = pcre2;
  Result<CompiledPattern> made = compilePattern(spec);
  EXPECT_TRUE(made) << text;
  return std::make_unique<CompiledPattern>(made ? std::move(*made) : CompiledPattern());
}

std::string spansText(const std::vector<MatchSpan>& spans) {
  std::string text;
  for (const MatchSpan& span : spans) text += "[" + std::to_string(span.start) + "," + std::to_string(span.end) + ")";
  return text;
}

TEST(LineSpans, SplitsLinesAtTheTerminator) {
  struct Case {
    std::string data;
    char terminator;
    std::vector<LineSpan> expected;
  };
  // An expected LineSpan reads as start, end before the terminator, and start of the next line. A
  // last line without a terminator has end equal to next, as {3, 5, 5} shows.
  const Case cases[] = {
      {"", '\n', {}},
      {"a", '\n', {{0, 1, 1}}},
      {"a\n", '\n', {{0, 1, 2}}},
      {"a\n\nbc", '\n', {{0, 1, 2}, {2, 2, 3}, {3, 5, 5}}},
      {"\n", '\n', {{0, 0, 1}}},
      {std::string("a\0b\0", 4), '\0', {{0, 1, 2}, {2, 3, 4}}},
      {"a\nb", '\0', {{0, 3, 3}}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitLineSpans(c.data, c.terminator), c.expected) << c.data;

  // Longer than the vector step, so the count before the split is tested.
  std::string many;
  for (int i = 0; i < 40; ++i) many += "xyz\n";
  const std::vector<LineSpan> lines = splitLineSpans(many, '\n');
  ASSERT_EQ(lines.size(), 40u);
  EXPECT_EQ(lines.back(), (LineSpan{156, 159, 160}));
  EXPECT_EQ(lineIndexAt(lines, 0), 0u);
  EXPECT_EQ(lineIndexAt(lines, 3), 0u);  // a terminator is its line's
  EXPECT_EQ(lineIndexAt(lines, 4), 1u);
  EXPECT_EQ(lineIndexAt(lines, 160), 39u);
}

TEST(MatchSpans, CollectionRules) {
  struct Case {
    const char* name;
    std::string pattern;
    std::string data;
    std::string expected;
    bool word = false;
    std::uint64_t max_count = 0;
    bool nul_data = false;
  };
  // For "a*" on "aab", the empty match at 2, where [0,2) ended, is dropped, but the one at 3, the
  // end without a final line feed, is kept. On "bb" the scan stops after [1,1) because the next
  // start, 2, is the end.
  const Case cases[] = {
      {"across lines", "b\nc", "ab\ncd\nb\nc", "[1,4)[6,9)"},
      {"empty match at the end after a final line feed", "\\z", "ab\n", ""},
      {"empty match at the end without one", "\\z", "ab", "[2,2)"},
      {"the NUL terminator decides with NUL data", "\\z", std::string("ab\0", 3), "", false, 0, true},
      {"a NUL is no line feed", "\\z", std::string("ab\0", 3), "[3,3)"},
      {"empty match where the previous one ended", "a*", "aab", "[0,2)[3,3)"},
      {"empty matches before a match", "a*", "baa", "[0,0)[1,3)"},
      {"the scan ends when the next start reaches the end", "a*", "bb", "[0,0)[1,1)"},
      {"no match in an empty buffer", "a*", "", ""},
      {"word switch", "ab", "xab ab\nab_ ab", "[4,6)[11,13)", true},
      {"word switch across lines", "b\na", "ab\na b\na x", "[5,8)", true},
      {"maximum count", "a", "a\na\na\na", "[0,1)[2,3)", false, 2},
  };
  for (bool pcre2 : {false, true}) {
    for (const Case& c : cases) {
      const auto pattern = compiled(c.pattern, pcre2);
      PrinterSettings settings;
      settings.word = c.word;
      settings.max_count = c.max_count;
      settings.nul_data = c.nul_data;
      const std::vector<MatchSpan> spans = collectMatchSpans(*pattern, settings, c.data);
      EXPECT_EQ(spansText(spans), c.expected) << c.name << (pcre2 ? " (PCRE2)" : "");
      // Uncapped, the count must equal the number of collected spans, and for the capped case it
      // must reach all four matches.
      settings.max_count = 0;
      EXPECT_EQ(countMatchSpans(*pattern, settings, c.data), c.max_count ? 4 : spans.size()) << c.name;
    }
  }
}

TEST(MatchSpans, CrlfFreeViewMapsBack) {
  PrinterSettings settings;
  settings.crlf = true;
  // Two carriage returns precede a line feed and two do not, so the view is two bytes shorter: 7
  // bytes against 9.
  const std::string data = "a\r\nb\r\r\nc\r";
  const CrlfFreeView view(settings, data);
  ASSERT_TRUE(view.copied());
  EXPECT_EQ(view.bytes(), "a\nb\r\nc\r");  // only the carriage return of each pair goes
  const struct {
    MatchSpan in;
    MatchSpan out;
  } cases[] = {
      {{0, 1}, {0, 1}},    // "a": the carriage return after it stays out
      {{0, 2}, {0, 3}},    // "a\n" takes it in
      {{1, 2}, {2, 3}},    // the line feed alone
      {{2, 5}, {3, 7}},    // "b\r\n"
      {{4, 4}, {6, 6}},    // empty, before a line feed
      {{7, 7}, {9, 9}},    // the view's end is the buffer's
  };
  for (const auto& c : cases) EXPECT_EQ(view.toBuffer(c.in), c.out) << c.in.start << "," << c.in.end;

  settings.crlf = false;
  // No copy is made with crlf off, nor with crlf on when no carriage return precedes a line feed.
  EXPECT_FALSE(CrlfFreeView(settings, data).copied());
  settings.crlf = true;
  EXPECT_FALSE(CrlfFreeView(settings, "a\rb\n").copied());
}

TEST(MatchGroups, SpansJoinIntoRunsOfLines) {
  // Lines 0..5 start at 0, 3, 6, 9, 12, 15.
  const std::vector<LineSpan> lines = splitLineSpans("l1\nl2\nab\ncd\nx5\nl6\n", '\n');
  struct Case {
    const char* name;
    std::vector<MatchSpan> spans;
    bool keep_apart;
    std::vector<MatchGroup> expected;
  };
  const Case cases[] = {
      {"a match over two lines and one on the next", {{7, 10}, {12, 13}}, false, {{2, 4, 0, 2}}},
      {"a line between", {{7, 8}, {12, 13}}, false, {{2, 2, 0, 1}, {4, 4, 1, 2}}},
      {"one-line matches on adjacent lines", {{7, 8}, {9, 10}}, false, {{2, 3, 0, 2}}},
      {"kept apart", {{7, 8}, {9, 10}}, true, {{2, 2, 0, 1}, {3, 3, 1, 2}}},
      {"kept apart, but a multi-line match joins", {{7, 8}, {9, 13}}, true, {{2, 4, 0, 2}}},
      {"after a multi-line match", {{7, 10}, {12, 13}}, true, {{2, 4, 0, 2}}},
      {"same line", {{6, 7}, {7, 8}}, true, {{2, 2, 0, 2}}},
      {"a match ending in a line feed stays on its line", {{7, 9}, {15, 16}}, false, {{2, 2, 0, 1}, {5, 5, 1, 2}}},
      {"an empty match at the end", {{18, 18}}, false, {{5, 5, 0, 1}}},
  };
  for (const Case& c : cases) EXPECT_EQ(matchOffsetsToLines(lines, c.spans, c.keep_apart), c.expected) << c.name;
  // Without lines no span can be placed, so even an empty span at 0 gives no group.
  EXPECT_TRUE(matchOffsetsToLines({}, std::vector<MatchSpan>{{0, 0}}, false).empty());
}

}  // namespace
}  // namespace sorvik
