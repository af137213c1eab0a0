// The search entries from a checked request to the host: cursors and
// callbacks fed by a test's own warm road (a compiled pattern and files in
// memory), so that every outcome of the corpus's steps can be had at will.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "match/compile_pattern.h"
#include "service/api/entry_codes.h"
#include "service/api/line_search_support.h"
#include "service/api/search_entries.h"
#include "service/service_handle.h"

namespace sorvik {
namespace {

// What the test road serves; its steps take no context of their own.
struct ServedCorpus {
  // Served in this order as the candidate files, each with its content as the text.
  std::vector<std::pair<std::string, std::string>> files;
  // Passed into the admitted search; when true, a search answers kCannotServe even if lines match.
  bool budget_expired = false;
  // Returned unchanged by the existence step, so a test can pick any code the scan yields.
  int exists_code = kNothing;
};
// Global because the road's steps are plain functions without a context; the fixture sets it on
// construction and clears it on destruction.
ServedCorpus* g_served = nullptr;

// A pattern the compiler reports as Unsupported is a search the service cannot serve; any other
// compile error is a failure; otherwise the search is Ready with the compiled pattern.
void admitCompiled(ServiceHandle&, const SearchRequest& request, AdmittedSearch& admitted) {
  Result<CompiledPattern> pattern = compilePattern(patternSpecOf(request, request.ignore_case != 0));
  if (!pattern) {
    admitted.verdict =
        pattern.error() == Error::Unsupported ? AdmissionVerdict::CannotServe : AdmissionVerdict::Failed;
    return;
  }
  admitted.verdict = AdmissionVerdict::Ready;
  admitted.pattern = std::move(*pattern);
  admitted.budget_expired = g_served->budget_expired;
}

// Ignores the handle and the stop signal and hands back every served file, in the listed order.
Result<std::vector<CandidateFile>> servedFiles(ServiceHandle&, AdmittedSearch&, const SearchRequest&,
                                               const StopSignal*) {
  std::vector<CandidateFile> files;
  for (const auto& [path, content] : g_served->files) files.push_back(CandidateFile{path, textBytes(content)});
  return files;
}

int servedExistence(ServiceHandle&, const SearchRequest&) { return g_served->exists_code; }

// The three steps that searchToCursor and searchToCallback run here in place of a real corpus.
constexpr WarmRoad kServedRoad{admitCompiled, servedFiles, servedExistence};

class SearchEntries : public ::testing::Test {
 protected:
  // Results go to the C heap unless a test swaps in a rationed allocator.
  SearchEntries() {
    g_served = &served_;
    handle_.results = cHeapAllocator();
  }
  ~SearchEntries() override { g_served = nullptr; }

  static SearchOptions options(const char* pattern, std::uint32_t flags = 0) {
    SearchOptions out;
    // Zeroing first leaves every option the test does not set at 0.
    std::memset(&out, 0, sizeof out);
    out.struct_size = sizeof out;
    out.pattern = pattern;
    out.pattern_len = std::strlen(pattern);
    out.flags = flags;
    return out;
  }

  // The code, and the lines of the cursor with "any=" last.
  std::pair<int, std::vector<std::string>> search(const SearchOptions& options) {
    // A sentinel cursor value: a search that fails must leave the caller's pointer untouched.
    ResultCursor* cursor = reinterpret_cast<ResultCursor*>(0x5eed);
    const int code = searchToCursor(handle_, options, &cursor, kServedRoad);
    std::vector<std::string> lines;
    if (code != kNothing) {
      EXPECT_EQ(cursor, reinterpret_cast<ResultCursor*>(0x5eed));
      return {code, lines};
    }
    ResultLine line;
    while (resultsNext(cursor, &line) == 1) lines.push_back(testing::describe(line));
    // The any flag comes last, after every line has been read.
    lines.push_back("any=" + std::to_string(resultsAnyMatch(cursor)));
    resultsFree(cursor);
    return {code, lines};
  }

  ServedCorpus served_;
  ServiceHandle handle_;
};

TEST_F(SearchEntries, TheExampleFileThroughACursor) {
  served_.files = {{"a.txt", "alpha\nbeta foo\r\ngamma\nfoo foo\n"}};
  using Lines = std::vector<std::string>;
  EXPECT_EQ(search(options("foo")),
            std::make_pair(kNothing, Lines{"a.txt 2 0 5-8 beta foo\r", "a.txt 4 0 0-3,4-7 foo foo", "any=1"}));
  EXPECT_EQ(search(options("zzz")), std::make_pair(kNothing, Lines{"any=0"}));
  served_.files = {{"b", "ab\n\n"}};
  SearchOptions empty = options("");
  // The empty pattern matches at every position: "ab" gives three empty spans 0-0, 1-1 and 2-2,
  // and the empty second line gives 0-0.
  empty.pattern = nullptr;  // a zero-length pattern may be null: the empty pattern
  EXPECT_EQ(search(empty), std::make_pair(kNothing, Lines{"b 1 0 0-0,1-1,2-2 ab", "b 2 0 0-0 ", "any=1"}));
}

TEST_F(SearchEntries, HostLimitsEndTheSearchWithoutAnError) {
  served_.files = {{"a", "m1\nm2\nm3\n"}, {"b", "m4\nm5\n"}};
  using Lines = std::vector<std::string>;
  SearchOptions limited = options("m");
  limited.max_results = 2;
  // The limit stops at two lines over all files, and the search still answers kNothing, not an
  // error.
  EXPECT_EQ(search(limited), std::make_pair(kNothing, Lines{"a 1 0 0-1 m1", "a 2 0 0-1 m2", "any=1"}));
  const unsigned char cancel = 1;
  SearchOptions cancelled = options("m");
  cancelled.cancel = &cancel;
  EXPECT_EQ(search(cancelled), std::make_pair(kNothing, Lines{"any=0"}));
  // kMaxCount with max_count left at 0 yields no lines at all.
  SearchOptions none = options("m", option::kMaxCount);
  EXPECT_EQ(search(none), std::make_pair(kNothing, Lines{"any=0"}));
  SearchOptions per_file = options("m", option::kMaxCount);
  per_file.max_count = 1;
  // max_count 1 applies per file: the first match of each file is kept.
  EXPECT_EQ(search(per_file), std::make_pair(kNothing, Lines{"a 1 0 0-1 m1", "b 1 0 0-1 m4", "any=1"}));
  SearchOptions forever = options("m5");
  // A timeout too large for the clock sets no deadline, so the whole answer comes back.
  forever.timeout_ns = UINT64_MAX;
  EXPECT_EQ(search(forever), std::make_pair(kNothing, Lines{"b 2 0 0-2 m5", "any=1"}));
}

TEST_F(SearchEntries, CannotServeAndFailuresStoreNothing) {
  served_.files = {{"a", "x\n"}};
  // A lookahead is outside the engine's syntax, so admission says it cannot serve.
  EXPECT_EQ(search(options("(?=x)")).first, kCannotServe);  // outside the engine's syntax
  served_.budget_expired = true;
  EXPECT_EQ(search(options("x")).first, kCannotServe);  // whatever was found
  served_.budget_expired = false;
  for (std::size_t budget : {0, 1, 2}) {
    testing::RationedHeap heap;
    // Each budget runs out at a different allocation, and each ends in kFailed with no cursor
    // written.
    heap.budget = budget;  // the set, then its arena, then its line list
    handle_.results = heap.allocator();
    EXPECT_EQ(search(options("x")).first, kFailed) << budget;
  }
}

// Records each line delivered; with reenter set, it also calls both search entries on that handle
// from inside the callback and keeps their codes.
struct CallbackLog {
  std::vector<std::string> lines;
  int stop_after = 0;  // 0: never
  ServiceHandle* reenter = nullptr;
  std::vector<int> reentry_codes;

  static int take(void* user, const ResultLine* line) {
    auto* log = static_cast<CallbackLog*>(user);
    log->lines.push_back(testing::describe(*line));
    if (log->reenter != nullptr) {
      SearchOptions options;
      std::memset(&options, 0, sizeof options);
      options.struct_size = sizeof options;
      SearchEachOptions each;
      std::memset(&each, 0, sizeof each);
      each.struct_size = sizeof each;
      ResultCursor* cursor = nullptr;
      log->reentry_codes.push_back(serviceSearch(log->reenter, &options, &cursor));
      log->reentry_codes.push_back(serviceSearchEach(log->reenter, "", 0, &each, take, user));
    }
    // Returns nonzero once stop_after lines are in, which ends the search; stop_after 1 stops
    // after the first line.
    return log->stop_after != 0 && static_cast<int>(log->lines.size()) >= log->stop_after;
  }
};

SearchEachOptions eachOptions(std::uint32_t flags = 0) {
  SearchEachOptions out;
  std::memset(&out, 0, sizeof out);
  out.struct_size = sizeof out;
  out.flags = flags;
  return out;
}

TEST_F(SearchEntries, CallbacksGetTheLinesInOrderAndStopOnNonZero) {
  served_.files = {{"a", "x1\ny\nx2\n"}, {"b", "x3\n"}};
  CallbackLog all;
  // kProduced when at least one line reached the callback; kNothing when none matched.
  EXPECT_EQ(searchToCallback(handle_, "x", 1, eachOptions(), CallbackLog::take, &all, kServedRoad), kProduced);
  EXPECT_EQ(all.lines, (std::vector<std::string>{"a 1 0 0-1 x1", "a 3 0 0-1 x2", "b 1 0 0-1 x3"}));
  CallbackLog first;
  first.stop_after = 1;
  // Stopping early is not an error: the code is still kProduced.
  EXPECT_EQ(searchToCallback(handle_, "x", 1, eachOptions(), CallbackLog::take, &first, kServedRoad), kProduced);
  EXPECT_EQ(first.lines, (std::vector<std::string>{"a 1 0 0-1 x1"}));
  CallbackLog none;
  EXPECT_EQ(searchToCallback(handle_, "z", 1, eachOptions(), CallbackLog::take, &none, kServedRoad), kNothing);
  EXPECT_TRUE(none.lines.empty());
  CallbackLog context;
  SearchEachOptions around = eachOptions();
  around.before_context = 1;
  EXPECT_EQ(searchToCallback(handle_, "x2", 2, around, CallbackLog::take, &context, kServedRoad), kProduced);
  // One line of before-context comes first, marked 1 and with no spans.
  EXPECT_EQ(context.lines, (std::vector<std::string>{"a 2 1 - y", "a 3 0 0-2 x2"}));
}

TEST_F(SearchEntries, ACallbackSearchingItsOwnHandleGetsBadArgument) {
  served_.files = {{"a", "x\n"}};
  CallbackLog log;
  log.reenter = &handle_;
  EXPECT_EQ(searchToCallback(handle_, "x", 1, eachOptions(), CallbackLog::take, &log, kServedRoad), kProduced);
  // Both nested calls are refused, yet the outer search still completes with kProduced.
  EXPECT_EQ(log.reentry_codes, (std::vector<int>{kBadArgument, kBadArgument}));
}

TEST_F(SearchEntries, CallbackSpansOutOfMemoryIsAFailure) {
  served_.files = {{"a", "x\n"}};
  testing::RationedHeap heap;
  heap.largest = 0;
  handle_.results = heap.allocator();
  CallbackLog log;
  // With no room for spans, the search fails before the callback ever sees a line.
  EXPECT_EQ(searchToCallback(handle_, "x", 1, eachOptions(), CallbackLog::take, &log, kServedRoad), kFailed);
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(SearchEntries, ExistenceGoesToTheScan) {
  CallbackLog log;
  for (int code : {kProduced, kNothing, kCannotServe}) {
    served_.exists_code = code;
    // In existence-only mode the code from the existence step is returned unchanged, and the
    // callback gets no lines.
    EXPECT_EQ(searchToCallback(handle_, "x", 1, eachOptions(option::kExistenceOnly), CallbackLog::take, &log,
                               kServedRoad),
              code);
  }
  SearchEachOptions none = eachOptions(option::kExistenceOnly | option::kMaxCount);
  // A max_count of 0 answers kNothing without running the existence step's code.
  EXPECT_EQ(searchToCallback(handle_, "x", 1, none, CallbackLog::take, &log, kServedRoad), kNothing);
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace sorvik
