#include "service/kiln/admission.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads.h"
#include "service/kiln/overlay.h"
#include "support/voka_writer.h"
#include "support/warm_project.h"

namespace sorvik {
namespace {

using testing::WarmProject;

using testing::loadWarmCorpus;
using testing::waitOutFileTimeTick;


// The globs and prefixes of a request; everything else as the C entries
// leave it.
struct Scope {
  std::vector<std::string_view> include = {}, type = {}, exclude = {}, under = {};
};

SearchRequest requestWith(const Scope& scope) {
  SearchRequest request;
  for (std::string_view glob : scope.include) request.filter.include_globs.emplace_back(glob);
  for (std::string_view glob : scope.type) request.filter.select_globs.emplace_back(glob);
  for (std::string_view glob : scope.exclude) request.filter.exclude_globs.emplace_back(glob);
  request.filter.under_paths = scope.under;
  return request;
}

// Refresh, then the scope check: true when both let the request go on.
bool admitScope(WarmCorpus& corpus, const SearchRequest& request) {
  bool expired = false;
  auto refresh = refreshWarmCorpus(corpus, expired);
  EXPECT_TRUE(refresh.ok()) << errorName(refresh.error());
  if (!refresh.ok() || !refresh->ready) return false;
  const Result<bool> scope = checkWarmScope(corpus, *refresh, request);
  EXPECT_TRUE(scope.ok()) << errorName(scope.error());
  EXPECT_TRUE(refresh->hold.held());
  return scope.ok() && *scope;
}

TEST(RequestAdmission, SmartCaseScan) {
  const std::pair<std::string_view, bool> cases[] = {
      {"foo", false},
      {"Foo", true},
      {"foo\\d+Z", true},
      {"\xC3\x89t\xC3\xA9", true},  // U+00C9, an upper-case letter
      {"\xC7\x85", true},           // U+01C5, a title-case letter
      {"stra\xC3\x9F" "e", false},  // U+00DF, lower case
      {"", false},
      {"\x80" "abc", false},          // a stray continuation byte
      {"abc\xC3", false},             // a sequence cut short
      {"\xE0\x80\xAF", false},        // an overlong form
      {"\xC3" "A", true},             // the letter after a broken lead byte still counts
      {"\xF0\x9D\x90\x80", true},     // U+1D400, mathematical bold capital A
  };
  for (const auto& [pattern, upper] : cases) EXPECT_EQ(patternHasUpperCase(pattern), upper) << pattern;
}

TEST(RequestAdmission, ThePatternCompilesWithItsSettledCase) {
  struct Case {
    std::string_view pattern;
    std::uint8_t ignore_case, smart_case;
    bool insensitive;
  };
  const Case cases[] = {
      {"fo+", 0, 1, true}, {"Fo+", 0, 1, false}, {"Fo+", 1, 1, true}, {"fo+", 0, 0, false}, {"\xC3\x89x+", 0, 1, false},
  };
  for (const Case& c : cases) {
    SearchRequest request;
    request.pattern = c.pattern;
    request.ignore_case = c.ignore_case;
    request.smart_case = c.smart_case;
    request.unicode = 1;
    auto compiled = compileServicePattern(request);
    ASSERT_TRUE(compiled.ok()) << c.pattern;
    ASSERT_TRUE(compiled->has_value()) << c.pattern;
    EXPECT_EQ((*compiled)->ignore_case != 0, c.insensitive) << c.pattern;
  }

  // Refused by the engine: cannot serve, not an error. Bytes that are not
  // UTF-8 compile or are refused, but never fail otherwise.
  for (std::string_view refused : {"(?=x)", "a(?!b)", "(x)\\1"}) {
    SearchRequest request;
    request.pattern = refused;
    auto compiled = compileServicePattern(request);
    ASSERT_TRUE(compiled.ok()) << refused;
    EXPECT_FALSE(compiled->has_value()) << refused;
  }
  for (std::string_view bytes : {std::string_view("\xFF\xFE("), std::string_view("a\x80+"), std::string_view("[\xC3]")}) {
    SearchRequest request;
    request.pattern = bytes;
    request.smart_case = 1;
    request.unicode = 1;
    EXPECT_TRUE(compileServicePattern(request).ok());
  }
}

class WarmCorpusScope : public ::testing::Test {
 protected:
  WarmCorpusScope() {
    project_.write(".gitignore", "*.log\n");
    project_.write("src/a.c", "int a;\n");
    project_.write("src/deep/b.c", "int b;\n");
    project_.write("docs/guide.md", "# guide\n");
    project_.write(".hidden.c", "int hidden;\n");
    project_.write("build.log", "log\n");
    waitOutFileTimeTick();
    corpus_ = loadWarmCorpus();
  }

  WarmProject project_;
  std::unique_ptr<WarmCorpus> corpus_;
};

TEST_F(WarmCorpusScope, PrefixesAndGlobsAgainstWhatTheCorpusHolds) {
  const std::pair<Scope, bool> cases[] = {
      {{}, true},
      {{.under = {"src"}}, true},
      {{.under = {"src/deep", "docs"}}, true},
      {{.under = {"", "."}}, true},
      {{.under = {"src", "nowhere"}}, false},
      {{.under = {"sr"}}, false},                            // prefixes end at a '/'
      {{.include = {"*.c"}}, false},                         // .hidden.c was skipped for its name
      {{.include = {"*.c"}, .exclude = {".hidden.c"}}, true},  // an exclude glob passes over it
      {{.include = {"*.c"}, .under = {"src"}}, true},        // outside the prefixes
      {{.include = {"*.log"}}, true},                        // left out by a rule, not by its name
      {{.type = {"*.log"}}, false},                          // a type glob may match any left-out file
      {{.type = {"*.md"}}, true},
      {{.type = {"*.log"}, .exclude = {"build.log"}}, true},
  };
  for (const auto& [scope, admitted] : cases) {
    const SearchRequest request = requestWith(scope);
    EXPECT_EQ(admitScope(*corpus_, request), admitted)
        << (scope.include.empty() ? "" : scope.include[0]) << " " << (scope.type.empty() ? "" : scope.type[0]) << " "
        << (scope.under.empty() ? "" : scope.under[0]);
  }
}

TEST(RequestAdmission, AnEmptyCorpusServesNoPrefix) {
  WarmProject project;
  auto corpus = loadWarmCorpus();
  for (std::string_view prefix : {"", ".", "src"}) EXPECT_FALSE(admitScope(*corpus, requestWith({.under = {prefix}})));
  EXPECT_TRUE(admitScope(*corpus, requestWith({})));
}

// Requests without globs never look at the left-out files, however dirty;
// eight requests with globs arriving together rebuild them once.
TEST_F(WarmCorpusScope, DirtyRulesAreRebuiltOnceForAllWaitingRequests) {
  WarmCorpus& corpus = *corpus_;
  corpus.change_feed = corpus.fresh = true;  // no reconcile in the way
  corpus.rules_dirty = true;
  EXPECT_TRUE(admitScope(corpus, requestWith({.under = {"src"}})));
  EXPECT_TRUE(corpus.rules_dirty);
  EXPECT_EQ(corpus.excluded_rebuilds.load(), 0u);

  project_.write("src/.new.c", "int n;\n");
  constexpr std::size_t kRequests = 8;
  std::barrier together(kRequests);
  std::atomic<int> served{0};
  std::vector<std::thread> requests;
  for (std::size_t i = 0; i < kRequests; ++i) {
    requests.emplace_back([&] {
      const SearchRequest request = requestWith({.include = {"*.c"}, .under = {"src"}});
      together.arrive_and_wait();
      if (admitScope(corpus, request)) served.fetch_add(1);
    });
  }
  for (std::thread& request : requests) request.join();
  EXPECT_EQ(served.load(), 0);  // the new hidden file is out of the corpus
  EXPECT_EQ(corpus.excluded_rebuilds.load(), 1u);
  EXPECT_FALSE(corpus.rules_dirty);
}

TEST(RequestAdmission, AFailedRebuildCannotServeAndStaysDirty) {
  WarmProject project;
  project.write("src/a.c", "int a;\n");
  auto corpus = loadWarmCorpus({"src", "gone"});
  corpus->change_feed = corpus->fresh = true;
  corpus->rules_dirty = true;
  EXPECT_FALSE(admitScope(*corpus, requestWith({.type = {"*.c"}})));
  EXPECT_TRUE(corpus->rules_dirty);
  EXPECT_EQ(corpus->excluded_rebuilds.load(), 0u);
}

TEST(RequestAdmission, FreshnessAndTheTimeBudget) {
  WarmProject project;
  project.write("a.c", "int a;\n");
  waitOutFileTimeTick();
  auto corpus = loadWarmCorpus();
  project.write("a.c", "int a2;\n");

  // Fresh in change-feed mode: served as it is, without a walk.
  corpus->change_feed = corpus->fresh = true;
  bool expired = false;
  {
    auto refresh = refreshWarmCorpus(*corpus, expired);
    ASSERT_TRUE(refresh.ok());
    EXPECT_TRUE(refresh->ready);
    EXPECT_EQ(refresh->warm_deadline_ns, 0u);
    EXPECT_EQ(refresh->budget_expired, &expired);
  }
  EXPECT_EQ(corpus->full_reconciles.load(), 0u);
  EXPECT_TRUE(corpus->overlay.empty());

  // Forced: walked.
  corpus->force_reconcile = true;
  {
    auto refresh = refreshWarmCorpus(*corpus, expired);
    ASSERT_TRUE(refresh.ok());
    EXPECT_TRUE(refresh->ready);
  }
  EXPECT_EQ(corpus->full_reconciles.load(), 1u);
  EXPECT_EQ(corpus->overlay.size(), 1u);

  // A budget that has run out before the first file: cannot serve, and
  // nothing is left held (a writer gets the lock at once).
  project.write("a.c", "int a3;\n");
  corpus->time_budget_ns = 1;
  const std::int64_t reconciled_at = corpus->reconciled_at_ns;
  {
    auto refresh = refreshWarmCorpus(*corpus, expired);
    ASSERT_TRUE(refresh.ok());
    EXPECT_FALSE(refresh->ready);
    EXPECT_FALSE(refresh->hold.held());
  }
  EXPECT_TRUE(expired);
  EXPECT_EQ(corpus->deadline_hits.load(), 1u);
  EXPECT_EQ(corpus->reconciled_at_ns, reconciled_at);
  corpus->lock.lockExclusive();
  corpus->lock.unlockExclusive();
}

// Eight threads admit and release requests in loops while another rewrites,
// adds and deletes files and publishes new generations: whatever a request
// sees of the corpus stays put while it holds it, so no reconcile, reload
// or rebuild overlaps a search.
TEST(RequestAdmission, ConcurrentRequestsNeverOverlapAReconcile) {
  WarmProject project;
  project.env.set("VOKA_WORKERS", "2");
  for (int i = 0; i < 24; ++i) project.write("d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".c", "int x;\n");
  waitOutFileTimeTick();
  auto corpus = loadWarmCorpus();

  std::atomic<bool> stop{false};
  std::thread churn([&] {
    for (int round = 0; !stop.load(); ++round) {
      const std::string path = "d" + std::to_string(round % 3) + "/f" + std::to_string(round % 30) + ".c";
      if (round % 4 == 0) std::filesystem::remove(project.root + "/" + path);
      else project.write(path, "int v" + std::to_string(round) + ";\n");
      if (round % 50 == 0) testing::writePairGen(project.state, "g" + std::to_string(round));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });

  constexpr std::size_t kThreads = 8;
  constexpr int kRounds = 25;
  std::atomic<int> overlaps{0}, served{0};
  runShares(kThreads, [&](std::size_t share) {
    for (int round = 0; round < kRounds; ++round) {
      bool expired = false;
      auto refresh = refreshWarmCorpus(*corpus, expired);
      if (!refresh.ok() || !refresh->ready) continue;
      Scope scope;
      if ((share + round) % 2 == 0) scope.include = {"*.c"};
      if (!checkWarmScope(*corpus, *refresh, requestWith(scope)).ok()) continue;
      served.fetch_add(1);
      const std::uint64_t reconciles = corpus->full_reconciles.load();
      const std::uint64_t epoch = corpus->reload_epoch.load();
      const std::int64_t reconciled_at = corpus->reconciled_at_ns;
      const std::size_t overlay = corpus->overlay.size();
      std::size_t bytes = 0;
      FileSetCursor cursor(*corpus);
      while (auto path = nextUnflaggedFile(cursor)) {
        bytes += path->size();
        if (auto it = corpus->overlay.find(*path); it != corpus->overlay.end()) bytes += it->second.content.size();
      }
      std::this_thread::yield();
      if (corpus->full_reconciles.load() != reconciles || corpus->reload_epoch.load() != epoch ||
          corpus->reconciled_at_ns != reconciled_at || corpus->overlay.size() != overlay || bytes == 0)
        overlaps.fetch_add(1);
    }
  });
  stop.store(true);
  churn.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_GT(served.load(), 0);
  EXPECT_GE(corpus->full_reconciles.load(), static_cast<std::uint64_t>(served.load()));
}

}  // namespace
}  // namespace sorvik
