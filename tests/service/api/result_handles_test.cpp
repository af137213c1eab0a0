// Result sets filled through the collector and read back through cursors:
// what is kept, what stops collection, and reads that run out of memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/api/entry_codes.h"
#include "service/api/line_search_support.h"
#include "service/api/result_collector.h"
#include "service/api/result_cursor.h"

namespace sorvik {
namespace {

// Wraps the text through textBytes into a FoundLine; is_context defaults to 0, and it shows as the
// third field of a described line, as in "dir/a.txt 8 1 - ".
FoundLine lineOf(const std::string& path, std::uint64_t number, const std::string& text,
                 const std::vector<SpanPair>& spans, std::uint8_t is_context = 0) {
  return FoundLine{path, number, textBytes(text), spans, is_context};
}

// A set holding `count` lines "p<i>" numbered i + 1, line i with i spans.
struct FilledSet {
  // Every line is offered before the cursor is made, so the cursor sees the whole set; a custom
  // allocator lets a test ration the memory behind both.
  explicit FilledSet(std::size_t count, ServiceAllocator allocator = cHeapAllocator()) {
    collector.set = newResultSet(allocator);
    for (std::size_t i = 0; i < count; ++i) {
      std::vector<SpanPair> spans;
      for (std::uint64_t s = 0; s < i; ++s) spans.push_back(SpanPair{s, s + 1});
      const std::string text = "line" + std::to_string(i);
      // collectResult answers false while collection may go on; true here would mean the set
      // refused to take more lines.
      EXPECT_FALSE(collectResult(collector, lineOf("p" + std::to_string(i), i + 1, text, spans)));
    }
    cursor = newResultCursor(collector.set);
  }
  // Only the cursor is freed, never collector.set directly, the same way the first test ends.
  ~FilledSet() { resultsFree(cursor); }

  ResultCollector collector;
  // Stays null until the constructor has filled the set.
  ResultCursor* cursor = nullptr;
};

TEST(ResultHandles, LinesComeBackInOrderWithTheirSpans) {
  const std::string path = "dir/a.txt";
  const std::string text = "foo foo foo";
  ResultCollector collector;
  collector.set = newResultSet(cHeapAllocator());
  // Three spans cover the three "foo" words at bytes 0-3, 4-7 and 8-11.
  ASSERT_FALSE(collectResult(collector, lineOf(path, 7, text, {{0, 3}, {4, 7}, {8, 11}})));
  // A context line with empty text and no spans; describe prints "-" where the span list would go.
  ASSERT_FALSE(collectResult(collector, lineOf(path, 8, "", {}, 1)));
  ResultCursor* cursor = newResultCursor(collector.set);
  ResultLine line;
  // resultsNext answers 1 for each line it delivers and 0 once the set is exhausted.
  ASSERT_EQ(resultsNext(cursor, &line), 1);
  EXPECT_EQ(testing::describe(line), "dir/a.txt 7 0 0-3,4-7,8-11 foo foo foo");
  // The stored text lives at a different address from the caller's string, so the set holds its
  // own copy of each line.
  EXPECT_NE(static_cast<const void*>(line.line), static_cast<const void*>(text.data()));  // a copy
  ASSERT_EQ(resultsNext(cursor, &line), 1);
  EXPECT_EQ(testing::describe(line), "dir/a.txt 8 1 - ");
  EXPECT_NE(line.line, nullptr);  // an empty line still points somewhere
  EXPECT_EQ(resultsNext(cursor, &line), 0);
  // The end is sticky: reading past it keeps answering 0 rather than failing.
  EXPECT_EQ(resultsNext(cursor, &line), 0);
  resultsFree(cursor);
}

TEST(ResultHandles, BatchesHandOutRunsOfTheSpanArray) {
  FilledSet filled(5);
  ResultLine lines[3];
  // 99 is a sentinel, so the zero-capacity call must be seen to reset the count to 0.
  std::size_t got = 99;
  EXPECT_EQ(resultsNextBatch(filled.cursor, lines, 0, &got), 0);
  EXPECT_EQ(got, 0u);
  // A null count or a null array is refused outright, whatever the capacity.
  EXPECT_EQ(resultsNextBatch(filled.cursor, lines, 3, nullptr), kBadArgument);
  EXPECT_EQ(resultsNextBatch(filled.cursor, nullptr, 3, &got), kBadArgument);
  std::vector<std::string> read;
  // Five lines in batches of three come back as 3 then 2; the third call answers end and sets got
  // to 0.
  for (int rc; (rc = resultsNextBatch(filled.cursor, lines, 3, &got)) == 1;) {
    for (std::size_t i = 0; i < got; ++i) read.push_back(testing::describe(lines[i]));
  }
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(read, (std::vector<std::string>{"p0 1 0 - line0", "p1 2 0 0-1 line1", "p2 3 0 0-1,1-2 line2",
                                            "p3 4 0 0-1,1-2,2-3 line3", "p4 5 0 0-1,1-2,2-3,3-4 line4"}));
}

TEST(ResultHandles, NullArgumentsAreRefused) {
  FilledSet filled(1);
  ResultLine line;
  std::size_t got = 0;
  EXPECT_EQ(resultsNext(nullptr, &line), kBadArgument);
  EXPECT_EQ(resultsNext(filled.cursor, nullptr), kBadArgument);
  EXPECT_EQ(resultsNextBatch(nullptr, &line, 1, &got), kBadArgument);
  EXPECT_EQ(resultsAnyMatch(nullptr), kBadArgument);
  // Freeing a null cursor must simply return.
  resultsFree(nullptr);
  // The refused calls moved nothing, so the first line is still there to read.
  EXPECT_EQ(resultsNext(filled.cursor, &line), 1);  // the refusals read nothing
}

TEST(ResultHandles, CollectionStopsAtTheLimitCancelAndDeadline) {
  const std::vector<SpanPair> spans = {{0, 1}};
  // Offers five lines, as a search does, until the collector says stop.
  const auto collected = [&](ResultCollector& collector) {
    int offered = 0;
    while (offered < 5 && !collectResult(collector, lineOf("p", offered + 1, "x", spans))) ++offered;
    const std::size_t kept = collector.set->lines.size();
    freeResultSet(collector.set);
    return std::make_pair(offered + (offered < 5 ? 1 : 0), kept);
  };
  ResultCollector limited;
  limited.set = newResultSet(cHeapAllocator());
  limited.max_results = 2;
  EXPECT_EQ(collected(limited), std::make_pair(2, std::size_t{2}));  // the second line is kept, then stop

  const unsigned char cancel = 1;
  ResultCollector cancelled;
  cancelled.set = newResultSet(cHeapAllocator());
  cancelled.stop.cancel = &cancel;
  EXPECT_EQ(collected(cancelled), std::make_pair(1, std::size_t{0}));

  ResultCollector late;
  late.set = newResultSet(cHeapAllocator());
  // The deadline is then forced to 0 so that it has already passed before the first offer.
  late.stop = makeStopSignal(nullptr, 1);  // one nanosecond
  late.stop.deadline_ns = 0;
  EXPECT_EQ(collected(late), std::make_pair(1, std::size_t{0}));

  // A timeout too long for the clock is no deadline at all.
  EXPECT_FALSE(makeStopSignal(nullptr, UINT64_MAX).has_deadline);
  // A zero timeout sets no deadline either, so zero does not mean one already expired.
  EXPECT_FALSE(makeStopSignal(nullptr, 0).has_deadline);
}

TEST(ResultHandles, CopyFailureStopsCollection) {
  testing::RationedHeap heap;
  ResultCollector collector;
  collector.set = newResultSet(heap.allocator());
  // Setting the budget to what is already taken allows no further allocation.
  heap.budget = heap.taken;  // nothing more
  EXPECT_TRUE(collectResult(collector, lineOf("p", 1, "x", {{0, 1}})));
  // A failed copy ends collection and marks the collector as stopped.
  EXPECT_EQ(collector.stopped, 1);
  // Once stopped, even a line with no spans is refused.
  EXPECT_TRUE(collectResult(collector, lineOf("p", 2, "x", {})));
  EXPECT_EQ(collector.set->lines.size(), 0u);
  freeResultSet(collector.set);
}

// A read that cannot get room for its spans answers -2 and leaves its lines
// unread, so that a later read delivers them.
TEST(ResultHandles, ReadsThatRunOutOfMemoryLoseNoLine) {
  testing::RationedHeap heap;
  FilledSet filled(4, heap.allocator());
  ResultLine lines[4];
  std::size_t got = 7;
  heap.largest = 0;
  ASSERT_EQ(resultsNext(filled.cursor, &lines[0]), 1);  // no spans: no allocation
  EXPECT_EQ(resultsNext(filled.cursor, &lines[0]), kFailed);
  // A batch fails the same way and reports no lines.
  EXPECT_EQ(resultsNextBatch(filled.cursor, lines, 4, &got), kFailed);
  EXPECT_EQ(got, 0u);
  heap.largest = SIZE_MAX;
  ASSERT_EQ(resultsNext(filled.cursor, &lines[0]), 1);
  EXPECT_EQ(testing::describe(lines[0]), "p1 2 0 0-1 line1");
  ASSERT_EQ(resultsNextBatch(filled.cursor, lines, 4, &got), 1);
  ASSERT_EQ(got, 2u);
  EXPECT_EQ(testing::describe(lines[1]), "p3 4 0 0-1,1-2,2-3 line3");
}

TEST(ResultHandles, AnyMatchReadsTheMatchedByte) {
  FilledSet filled(0);
  EXPECT_EQ(resultsAnyMatch(filled.cursor), 0);
  // Setting the flag through the collector's set is seen through the cursor, so the cursor reads
  // the same set rather than a copy.
  filled.collector.set->matched = 1;
  EXPECT_EQ(resultsAnyMatch(filled.cursor), 1);
}

}  // namespace
}  // namespace sorvik
