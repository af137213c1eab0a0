// Candidates searched one after another into a result set, as serviceSearch
// does once a corpus has chosen them.
#include <gtest/gtest.h>

#include "service/api/line_search_support.h"
#include "service/api/result_collector.h"
#include "service/api/serial_search.h"

namespace sorvik {
namespace {

struct SerialRun {
  std::vector<std::string> lines;  // "path line"
  SerialOutcome outcome;
};

// The collector is taken by value; it gets a fresh set here, and its stop signal and limit govern
// the run. The stored lines are read straight from the set before it is freed.
SerialRun runSerially(const testing::LineQuery& query, const std::vector<std::pair<std::string, std::string>>& files,
                      ResultCollector collector = {}) {
  SerialRun run;
  const SearchRequest request = testing::requestOf(query);
  std::unique_ptr<DriverPattern> pattern = testing::patternOf(request);
  std::vector<CandidateFile> candidates;
  for (const auto& [path, content] : files) candidates.push_back(CandidateFile{path, textBytes(content)});
  collector.set = newResultSet(cHeapAllocator());
  run.outcome = searchCandidatesSerially(pattern->pattern, request, candidates, &collector.stop,
                                         collectorConsumer(collector));
  for (std::uint64_t i = 0; i < collector.set->lines.size(); ++i) {
    const StoredLine& line = collector.set->lines[i];
    run.lines.push_back(std::string(reinterpret_cast<const char*>(line.path), line.path_len) + " " +
                        std::to_string(line.line_number));
  }
  freeResultSet(collector.set);
  return run;
}

const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"a", "x\ny\nx\n"}, {"b", "y\n"}, {"c", "x"}};

TEST(SerialSearch, FilesInCandidateOrder) {
  const SerialRun run = runSerially({"x"}, kFiles);
  // The lines come back file by file in candidate order, skipping "b", which has no match.
  EXPECT_EQ(run.lines, (std::vector<std::string>{"a 1", "a 3", "c 1"}));
  EXPECT_TRUE(run.outcome.matched);
  EXPECT_EQ(runSerially({"z"}, kFiles).outcome.matched, false);
}

TEST(SerialSearch, ResultLimitEndsTheWholeSearch) {
  ResultCollector collector;
  collector.max_results = 2;
  // The limit of two ends the whole search inside "a", so "c" is never reached.
  EXPECT_EQ(runSerially({"x"}, kFiles, collector).lines, (std::vector<std::string>{"a 1", "a 3"}));
}

TEST(SerialSearch, CancelAndDeadlineStopBeforeTheNextFile) {
  const unsigned char cancel = 1;
  ResultCollector cancelled;
  cancelled.stop.cancel = &cancel;
  // A cancel byte already set stops the search before the first file, and that is no error.
  SerialRun run = runSerially({"x"}, kFiles, cancelled);
  EXPECT_TRUE(run.lines.empty());
  EXPECT_FALSE(run.outcome.matched);
  EXPECT_EQ(run.outcome.error, Error::None);

  ResultCollector late;
  // has_deadline is set while the deadline keeps its default value, which the run treats as
  // already passed.
  late.stop.has_deadline = true;
  run = runSerially({"x"}, kFiles, late);
  EXPECT_TRUE(run.lines.empty());
  EXPECT_EQ(run.outcome.error, Error::None);
}

}  // namespace
}  // namespace sorvik
