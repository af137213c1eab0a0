// Large searches split into parts: where the parts fall, and that the lines
// reach the consumer exactly as the serial loop hands them on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/api/line_search_support.h"
#include "service/api/parallel_search.h"
#include "service/api/serial_search.h"

namespace sorvik {
namespace {

std::vector<CandidateFile> candidatesOf(const std::vector<std::string>& contents) {
  static const std::string kPath = "p";
  std::vector<CandidateFile> out;
  for (const std::string& content : contents) out.push_back(CandidateFile{kPath, textBytes(content)});
  return out;
}

// The parts split by byte totals, and the threshold sits exactly at two halves: 131072 + 131071 =
// 262143 bytes stays serial, while 131072 + 131072 = 262144 splits into the bounds {0, 1, 2}.
TEST(ParallelSearch, PartitionBoundaries) {
  const std::string half(131072, 'x');
  const std::string tiny(10, 'x');
  struct Case {
    const char* name;
    std::vector<std::string> contents;
    unsigned processors;
    // Each entry is the index of the first file of a part, and the last entry is the file count;
    // {0, 2, 2} with two files means the first part holds both and the second holds none.
    std::vector<std::size_t> bounds;  // empty: serial
  };
  // In the last case, 20 files of 20000 bytes on 64 processors still give 17 bounds, that is
  // sixteen parts. Four of those parts (0-2, 5-7, 10-12, 15-17) take two files each.
  const std::vector<Case> cases = {
      {"one byte short stays serial", {half, std::string(131071, 'x')}, 8, {}},
      {"262,144 bytes in two files split", {half, half}, 8, {0, 1, 2}},
      {"one processor", {half, half}, 1, {}},
      {"one candidate", {half + half}, 8, {}},
      {"a huge file last leaves the later part empty", {tiny, half + half}, 2, {0, 2, 2}},
      {"a huge file last leaves two parts empty", {tiny, tiny, half + half}, 3, {0, 3, 3, 3}},
      {"trailing empty files stay in the last part", {half, half, "", ""}, 2, {0, 1, 4}},
      {"at most sixteen parts", std::vector<std::string>(20, std::string(20000, 'x')), 64,
       {0, 2, 3, 4, 5, 7, 8, 9, 10, 12, 13, 14, 15, 17, 18, 19, 20}},
  };
  for (const Case& c : cases) {
    const std::vector<CandidateFile> files = candidatesOf(c.contents);
    EXPECT_EQ(partitionSearchWork(files, c.processors), c.bounds) << c.name;
  }
}

// Several files over the serial limit, with matches near part edges, lines
// without a final line feed and a binary-looking tail.
std::vector<std::pair<std::string, std::string>> largeFixture() {
  std::vector<std::pair<std::string, std::string>> files;
  // File f grows until it holds at least 40000 + 9000·f bytes, from 40000 for f = 0 up to 94000
  // for f = 6. Every (13 + f)th line starts with "Alpha beta", and each odd f ends with a line
  // that has no line feed.
  for (int f = 0; f < 7; ++f) {
    std::string text;
    for (int line = 0; text.size() < 40000u + 9000u * f; ++line)
      text += (line % (13 + f) == 0 ? "Alpha beta " : "gamma delta ") + std::to_string(line * (f + 1)) + "\n";
    if (f % 2 == 1) text += "alpha without a line feed";
    files.emplace_back("dir/file" + std::to_string(f), std::move(text));
  }
  return files;
}

// This collects each handed line as "path description". Returning true from take once stop_after
// lines are held is how this consumer asks the search to stop.
struct Lines {
  std::vector<std::string> lines;
  std::size_t stop_after = SIZE_MAX;

  LineConsumer consumer() {
    LineConsumer out;
    // The lambda captures nothing, so it converts to a plain function pointer; the object arrives
    // through context instead. The Lines object must therefore stay in place for as long as its
    // consumer is in use.
    out.take = [](void* context, const FoundLine& line) {
      auto* self = static_cast<Lines*>(context);
      self->lines.push_back(std::string(line.path) + " " + testing::describe(line));
      return self->lines.size() >= self->stop_after;
    };
    out.context = this;
    return out;
  }
};

TEST(ParallelSearch, PartsGiveTheSerialLinesInTheSerialOrder) {
  const auto fixture = largeFixture();
  std::vector<CandidateFile> candidates;
  std::size_t total = 0;
  for (const auto& [path, content] : fixture) {
    candidates.push_back(CandidateFile{path, textBytes(content)});
    total += content.size();
  }
  // Without this, the fixture could fall under the serial limit, and the comparison below would
  // pit the serial loop against itself.
  ASSERT_GT(total, kSerialSearchBytes);
  // The queries vary the pattern, the options and LineQuery's further fields. "zzz" matches
  // nothing in the fixture, so an empty result must also agree.
  const std::vector<testing::LineQuery> queries = {
      {"alpha", "i"},        {"Alpha beta [0-9]+0\\b"}, {"gamma", "v"},    {"beta", "F", 2, 1},
      {"a", "", 0, 0, 3},    {"delta 1", "wF", 1, 2},   {"zzz"},           {"", "", 0, 0, 2},
  };
  for (const testing::LineQuery& query : queries) {
    const SearchRequest request = testing::requestOf(query);
    std::unique_ptr<DriverPattern> pattern = testing::patternOf(request);
    ASSERT_NE(pattern, nullptr) << query.pattern;
    // With stop_after 5, the consumer stops early, and the parallel lines must be cut at the same
    // line as the serial ones.
    for (std::size_t stop_after : {SIZE_MAX, std::size_t{5}}) {
      Lines serial{{}, stop_after};
      const SerialOutcome one = searchCandidatesSerially(pattern->pattern, request, candidates, nullptr, serial.consumer());
      // A count of 64 exceeds the sixteen-part limit that PartitionBoundaries checks, so the
      // capped split is compared too.
      for (unsigned processors : {2u, 3u, 16u, 64u}) {
        Lines parts{{}, stop_after};
        const ParallelOutcome many =
            searchCandidatesParallel(pattern->pattern, request, candidates, nullptr, parts.consumer(), processors);
        EXPECT_TRUE(many.done);
        EXPECT_EQ(many.error, Error::None);
        EXPECT_EQ(many.matched, one.matched) << query.pattern << " on " << processors;
        EXPECT_EQ(parts.lines, serial.lines) << query.pattern << " on " << processors;
      }
    }
  }
}

// A part stops once it holds the search's max_results lines, and none
// after it is handed on: even a consumer that never answers stop gets no
// more than the serial loop would have let the collector keep.
TEST(ParallelSearch, PartsStopAtTheResultLimit) {
  const auto fixture = largeFixture();
  std::vector<CandidateFile> candidates;
  for (const auto& [path, content] : fixture) candidates.push_back(CandidateFile{path, textBytes(content)});
  for (const testing::LineQuery& query : {testing::LineQuery{"a"}, testing::LineQuery{"Alpha", "F", 1, 1}}) {
    SearchRequest request = testing::requestOf(query);
    // The serial consumer stops at 3 lines, but the parallel consumer below never asks to stop.
    // Any fourth line it received would therefore have come from a part that ran past max_results.
    request.max_results = 3;
    std::unique_ptr<DriverPattern> pattern = testing::patternOf(request);
    ASSERT_NE(pattern, nullptr);
    Lines serial{{}, 3};
    (void)searchCandidatesSerially(pattern->pattern, request, candidates, nullptr, serial.consumer());
    ASSERT_EQ(serial.lines.size(), 3u);
    for (unsigned processors : {2u, 3u, 16u}) {
      Lines parts;
      const ParallelOutcome outcome =
          searchCandidatesParallel(pattern->pattern, request, candidates, nullptr, parts.consumer(), processors);
      EXPECT_TRUE(outcome.done);
      EXPECT_EQ(parts.lines, serial.lines) << query.pattern << " on " << processors;
    }
  }
}

TEST(ParallelSearch, StopsAndFailuresEndTheSearch) {
  const auto fixture = largeFixture();
  std::vector<CandidateFile> candidates;
  for (const auto& [path, content] : fixture) candidates.push_back(CandidateFile{path, textBytes(content)});
  const testing::LineQuery query{"alpha", "i"};
  const SearchRequest request = testing::requestOf(query);
  std::unique_ptr<DriverPattern> pattern = testing::patternOf(request);
  // Every allocation through this allocator fails, so any worker that needs memory must report
  // OutOfMemory for the whole search.
  ServiceAllocator empty;
  empty.allocate = [](void*, std::size_t) -> void* { return nullptr; };
  empty.release = [](void*, void*) {};
  SearchRequest starved = request;
  starved.allocator = empty;

  // The cancel byte is already set before the search begins, so the search should end before any
  // line is handed on.
  const unsigned char cancel = 1;
  const StopSignal cancelled{&cancel};
  const StopSignal past{nullptr, 1, true};
  struct Case {
    const char* name;
    const SearchRequest* request;
    const StopSignal* stop;
    Error error;
  };
  // The host's cancel byte and a deadline already past end it without an
  // error; a worker running out of memory fails the whole search.
  for (const Case& c : {Case{"cancel", &request, &cancelled, Error::None}, Case{"deadline", &request, &past, Error::None},
                        Case{"no memory", &starved, nullptr, Error::OutOfMemory}}) {
    Lines lines;
    const ParallelOutcome outcome =
        searchCandidatesParallel(pattern->pattern, *c.request, candidates, c.stop, lines.consumer(), 4);
    // All three cases end done with no lines; only the error code tells a stop apart from a
    // failure.
    EXPECT_TRUE(outcome.done) << c.name;
    EXPECT_EQ(outcome.error, c.error) << c.name;
    EXPECT_TRUE(lines.lines.empty()) << c.name;
  }
}

}  // namespace
}  // namespace sorvik
