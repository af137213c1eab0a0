// The line search of one file: which lines are reported or shown as
// context, where a file ends under its limit, and the spans of each line.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "regex/literals/escape_fixed_string.h"
#include "service/api/line_search_support.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

using testing::FileSearchRun;
using testing::LineQuery;
using testing::searchText;

// One row of the table: a name that labels failures, the query, the file's bytes, and the lines
// expected as describe spells them, "line_number is_context spans text"; an empty list means no
// line is reported.
struct LineCase {
  const char* name;
  LineQuery query;
  std::string content;
  std::vector<std::string> expected;
};

// The largest count a field can hold, used below as before, after and max_count; the cases expect
// it to act as no bound at all.
constexpr std::uint64_t kMax = UINT64_MAX;

TEST(LineSearch, ReportsContextLimitsAndSpans) {
  const std::vector<LineCase> cases = {
      {"the example file", {"foo"}, "alpha\nbeta foo\r\ngamma\nfoo foo\n", {"2 0 5-8 beta foo\r", "4 0 0-3,4-7 foo foo"}},
      {"context around two matches",
       {"foo", "", 1, 1},
       "a\nfoo\nb\nfoo\nc\n",
       {"1 1 - a", "2 0 0-3 foo", "3 1 - b", "4 0 0-3 foo", "5 1 - c"}},
      {"a line inside the limit's trailing context is reported without context of its own",
       {"foo", "", 0, 2, 1},
       "foo1\nfoo2\nx\ny\nfoo5\nz\n",
       {"1 0 0-3 foo1", "2 0 0-3 foo2", "3 1 - x"}},
      {"max_count without context", {"m", "", 0, 0, 2}, "m1\nm2\nm3\nm4\nm5\n", {"1 0 0-1 m1", "2 0 0-1 m2"}},
      {"context counts of 2^64-1",
       {"foo", "", kMax, kMax},
       "a\nfoo\nb\nfoo\nc",
       {"1 1 - a", "2 0 0-3 foo", "3 1 - b", "4 0 0-3 foo", "5 1 - c"}},
      {"max_count with unbounded trailing context", {"foo", "", 0, kMax, 1}, "foo\nx\nfoo\ny", {"1 0 0-3 foo", "2 1 - x", "3 0 0-3 foo", "4 1 - y"}},
      {"invert, every line matching", {"o", "v"}, "foo\nbo\n", {}},
      {"invert with context: context lines keep their spans",
       {"foo", "v", 1, 1},
       "foo\nbar\nfoo\n",
       {"1 1 0-3 foo", "2 0 - bar", "3 1 0-3 foo"}},
      {"an empty file", {""}, "", {}},
      {"no empty last line after a final line feed", {""}, "a\nb\n", {"1 0 0-0,1-1 a", "2 0 0-0,1-1 b"}},
      {"an empty match at the end of a last line without line feed", {""}, "ab", {"1 0 0-0,1-1,2-2 ab"}},
      {"the line end of a last line without line feed", {"$"}, "abc\nxyz", {"1 0 3-3 abc", "2 0 3-3 xyz"}},
      {"a last line without line feed is kept", {"b"}, "a\nb", {"2 0 0-1 b"}},
      {"a carriage return stays in its line", {"x"}, "x\r\n", {"1 0 0-1 x\r"}},
      {"literal occurrences never overlap", {"aa", "F"}, "aaaa\n", {"1 0 0-2,2-4 aaaa"}},
      {"a word-bounded literal", {"cat", "Fw"}, "concat cat\n", {"1 0 7-10 concat cat"}},
      {"a refused word literal resumes one byte after its start", {"a-a", "Fw"}, "xa-a-a\n", {"1 0 3-6 xa-a-a"}},
      {"a word-bounded regex", {"a-a", "w"}, "xa-a-a\n", {"1 0 3-6 xa-a-a"}},
      {"the empty fixed string is the empty pattern", {"", "F"}, "ab\nc", {"1 0 0-0,1-1,2-2 ab", "2 0 0-0,1-1 c"}},
      {"the empty fixed string under word", {"", "Fw"}, "a  b\n-\n", {"1 0 2-2 a  b", "2 0 0-0,1-1 -"}},
      {"the empty regex under word", {"", "w"}, "a  b\n-\n", {"1 0 2-2 a  b", "2 0 0-0,1-1 -"}},
      {"ignore case", {"foo", "i"}, "FOO fOo\n", {"1 0 0-3,4-7 FOO fOo"}},
      {"line numbers across lines a literal passes over",
       {"needle", "F"},
       "a\nb\nc needle\nd\n\nneedle",
       {"3 0 2-8 c needle", "6 0 0-6 needle"}},
      {"a literal passing over lines, with context",
       {"needle", "F", 1, 0},
       "a\nb\nc needle\nd\n\nneedle",
       {"2 1 - b", "3 0 2-8 c needle", "5 1 - ", "6 0 0-6 needle"}},
      {"a needle holding a line feed lies in no line", {"a\nb", "F"}, "a\nb\n", {}},
      {"an inverted literal", {"o", "Fv"}, "foo\nbar\n", {"2 0 - bar"}},
      {"a pattern that may match empty skips the empty match at a match's end",
       {"a*"},
       "baab\n",
       {"1 0 0-0,1-3,4-4 baab"}},
  };
  // Each case must end without error and without a stop, because nothing here cancels and the
  // consumer never asks to stop.
  for (const LineCase& c : cases) {
    const FileSearchRun run = searchText(c.query, c.content);
    EXPECT_EQ(run.outcome.error, Error::None) << c.name;
    EXPECT_EQ(run.lines, c.expected) << c.name;
    // yielded is set exactly when at least one line was handed to the consumer, so it follows
    // whether the expected list is empty.
    EXPECT_EQ(run.outcome.yielded, !c.expected.empty()) << c.name;
    EXPECT_FALSE(run.outcome.stop) << c.name;
  }
}

// The literal road and the own engine's road over the escaped literal give
// the same spans, word-bounded or not, on lines dense with overlaps.
TEST(LineSearch, LiteralRoadAgreesWithTheRegexRoad) {
  // A fixed seed makes a failing needle and content come back on the next run, and the failure
  // message prints both.
  std::mt19937 random(45);
  // Few letters make needles recur and overlap on nearly every line, and mixing letters with '-',
  // space and '_' moves word edges into many different places.
  const std::string alphabet = "ax- _";
  // Draws from 1 to `longest` characters: random() % longest is 0 to longest-1, plus one; with
  // longest 3, that gives needles of one to three bytes.
  const auto draw = [&](std::size_t longest) {
    std::string text(1 + random() % longest, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    return text;
  };
  const std::size_t rounds = testing::caseCount(300, 5000);
  for (std::size_t round = 0; round < rounds; ++round) {
    const std::string needle = draw(3);
    std::string content;
    for (int line = 0; line < 4; ++line) content += draw(14) + "\n";
    // Both roads are compared once without word bounds and once with them, using the same needle
    // and the same content.
    for (const char* word : {"", "w"}) {
      const FileSearchRun literal = searchText({needle, std::string("F") + word}, content);
      // The escaped needle matches only its own bytes, so the regex road, run without F, must
      // report the same lines and spans as the literal road.
      Result<std::string> escaped = escapeFixedString(needle);
      ASSERT_TRUE(escaped.ok());
      const FileSearchRun regex = searchText({*escaped, word}, content);
      EXPECT_EQ(literal.lines, regex.lines) << "needle '" << needle << "' word '" << word << "' in\n" << content;
    }
  }
}

TEST(LineSearch, ConsumerStopEndsTheSearch) {
  // stop_after 2: the consumer answers true once the second line is logged, so the third "x" is
  // never handed on and the outcome records the stop.
  const FileSearchRun run = searchText({"x"}, "x\nx\nx\n", nullptr, cHeapAllocator(), 2);
  EXPECT_TRUE(run.outcome.stop);
  EXPECT_EQ(run.lines.size(), 2u);
}

// The host's cancel byte and deadline are looked at every kStopCheckLines
// lines (and before the first line's spans take memory), with and without
// context, so a long file does not outlive them.
TEST(LineSearch, StopSignalBoundsALongFile) {
  std::string content;
  // 5000 matching lines give the periodic look many chances to fire, so an unchecked signal would
  // let every line through.
  for (int i = 0; i < 5000; ++i) content += "x\n";
  // A nonzero cancel byte means cancelled; a deadline of 0 with has_deadline set has already
  // passed when the search starts.
  const unsigned char cancel = 1;
  StopSignal cancelled;
  cancelled.cancel = &cancel;
  StopSignal expired;
  expired.has_deadline = true;
  expired.deadline_ns = 0;
  for (const StopSignal* stop : {&cancelled, &expired}) {
    for (std::uint64_t context : {0, 1}) {
      const FileSearchRun run = searchText({"x", "", context, context}, content, stop);
      EXPECT_TRUE(run.outcome.stop);
      // With context nothing may reach the consumer at all; without it, fewer lines than one check
      // interval may come through before the first look.
      EXPECT_LT(run.lines.size(), context == 0 ? kStopCheckLines : 1u);
    }
  }
  // A cancel byte of zero cancels nothing: all 5000 lines come through and stop stays false.
  const unsigned char clear = 0;
  StopSignal untouched;
  untouched.cancel = &clear;
  const FileSearchRun run = searchText({"x"}, content, &untouched);
  EXPECT_FALSE(run.outcome.stop);
  EXPECT_EQ(run.lines.size(), 5000u);
}

// A line dense with matches, too short for a look before it: the signal is
// looked at before the span array grows and every kStopCheckSpans matches,
// so a cancel or a deadline already past ends the search with fewer spans
// made and the line not handed on, whether the array must grow (fresh
// buffers) or has room (buffers that held the line before).
TEST(LineSearch, StopSignalBoundsOneLine) {
  // One byte below kStopCheckBytes, so no look happens before the line; the assertion makes sure
  // the line has more than twice kStopCheckSpans matches, so the per-span looks must fire.
  const std::string line(kStopCheckBytes - 1, 'a');
  ASSERT_GT(line.size(), 2 * kStopCheckSpans);
  const unsigned char cancel = 1;
  const StopSignal cancelled{&cancel};
  const StopSignal expired{nullptr, 0, true};
  for (const StopSignal* stop : {&cancelled, &expired}) {
    // A regex, a literal, the empty pattern on both roads (a match at every position), and a regex
    // with context.
    for (const LineQuery& query : {LineQuery{"a"}, LineQuery{"a", "F"}, LineQuery{""}, LineQuery{"", "F"},
                                   LineQuery{"a", "", 1, 1}}) {
      const SearchRequest request = testing::requestOf(query);
      std::unique_ptr<DriverPattern> pattern = testing::patternOf(request);
      ASSERT_NE(pattern, nullptr);
      SearchScratch* scratch = pattern->pattern.compiled ? &pattern->search : nullptr;
      // The warmed pass first runs the line with no signal, so that the span array already has
      // room and the stopped run takes the path that needs no growth.
      for (bool warmed : {false, true}) {
        LineSearchBuffers buffers(cHeapAllocator());
        testing::LineLog log;
        if (warmed) {
          (void)searchFileLines(pattern->pattern, scratch, buffers, request, nullptr, "f", textBytes(line),
                                log.consumer());
          ASSERT_EQ(log.lines.size(), 1u);
          // Capacity above the line's length means every span of the stopped run fits without
          // growing the array.
          ASSERT_GT(buffers.spans.capacity(), line.size());
          log.lines.clear();
        }
        const FileLinesOutcome outcome = searchFileLines(pattern->pattern, scratch, buffers, request, stop, "f",
                                                         textBytes(line), log.consumer());
        const std::string name = "'" + query.pattern + "' " + query.options + (warmed ? " warmed" : " fresh");
        EXPECT_TRUE(outcome.stop) << name;
        EXPECT_EQ(outcome.error, Error::None) << name;
        EXPECT_TRUE(log.lines.empty()) << name;
        // Fewer than kStopCheckSpans spans show that the first look ended the search, not the end
        // of the line.
        EXPECT_LT(buffers.spans.size(), kStopCheckSpans) << name;
      }
    }
  }
}

// The spans of one line stop at the request's limit: one more is an
// allocation failure, and the array never grows past the limit.
TEST(LineSearch, SpansOfOneLineAreBounded) {
  constexpr std::uint64_t kMost = 100000;
  struct Case {
    LineQuery query;
    std::size_t line_bytes;
    Error error;
  };
  // With the limit at kMost, "a" over kMost bytes makes exactly kMost spans and one byte more goes
  // over. The empty pattern over kMost-1 bytes makes one span per byte plus one at the line's end,
  // which is kMost again. Non-overlapping "aa" over 2*kMost bytes also makes kMost.
  const Case cases[] = {
      {{"a"}, kMost, Error::None},            {{"a"}, kMost + 1, Error::OutOfMemory},
      {{"a", "F"}, kMost, Error::None},       {{"a", "F"}, kMost + 1, Error::OutOfMemory},
      {{""}, kMost - 1, Error::None},         {{""}, 3u << 20, Error::OutOfMemory},
      {{"", "F"}, 3u << 20, Error::OutOfMemory}, {{"aa", "F"}, 2 * kMost, Error::None},
  };
  for (const Case& c : cases) {
    SearchRequest request = testing::requestOf(c.query);
    request.line_span_limit = kMost;
    std::unique_ptr<DriverPattern> pattern = testing::patternOf(request);
    ASSERT_NE(pattern, nullptr);
    // Terminated, so that the empty pattern also matches at the line's end.
    const std::string content = std::string(c.line_bytes, 'a') + "\n";
    LineSearchBuffers buffers(cHeapAllocator());
    testing::LineLog log;
    SearchScratch* scratch = pattern->pattern.compiled ? &pattern->search : nullptr;
    const FileLinesOutcome outcome = searchFileLines(pattern->pattern, scratch, buffers, request, nullptr, "f",
                                                     textBytes(content), log.consumer());
    const std::string name = "'" + c.query.pattern + "' " + c.query.options + " on " + std::to_string(c.line_bytes);
    EXPECT_EQ(outcome.error, c.error) << name;
    // A line over the limit is not handed on at all; no partial line reaches the consumer.
    EXPECT_EQ(log.lines.size(), c.error == Error::None ? 1u : 0u) << name;
    // Even a failing line must not have grown the array beyond the limit.
    EXPECT_LE(buffers.spans.capacity(), kMost) << name;
  }
}

TEST(LineSearch, AllocationFailureIsAnErrorValue) {
  for (std::uint64_t context : {0, 2}) {
    testing::RationedHeap heap;
    // A budget of 0 refuses the first allocation, so both the context path and the plain path must
    // turn that refusal into an error value rather than lines.
    heap.budget = 0;
    const FileSearchRun run = searchText({"x", "", context, context}, "x\nx\n", nullptr, heap.allocator());
    EXPECT_EQ(run.outcome.error, Error::OutOfMemory);
    EXPECT_TRUE(run.lines.empty());
  }
}

// One long line with very many matches, on both roads.
TEST(LineSearch, ALongLineWithManyMatches) {
  const std::size_t matches = testing::caseCount(200000, 16u << 20);
  std::string line;
  line.reserve(matches * 4);
  // Each "ab, " holds one match at offsets 4i to 4i+2, so the line has exactly `matches` spans.
  for (std::size_t i = 0; i < matches; ++i) line += "ab, ";
  for (const LineQuery& query : {LineQuery{"ab", "F"}, LineQuery{"a[b]"}}) {
    const FileSearchRun run = searchText(query, line);
    ASSERT_EQ(run.lines.size(), 1u);
    const std::string& described = run.lines[0];
    // The line's text has no '-' and each span is written as "s-e", so the count of '-' equals the
    // number of spans reported.
    EXPECT_EQ(std::count(described.begin(), described.end(), '-'), static_cast<std::ptrdiff_t>(matches));
  }
}

}  // namespace
}  // namespace sorvik
