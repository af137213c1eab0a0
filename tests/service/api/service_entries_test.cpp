// The C entries' own answers: validation before anything is allocated, the
// codes of a failed open, trigram keys and the reserved request entry. The
// searches themselves run through the driver in fresh processes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "service/api/callback_scope.h"
#include "service/api/kept_diagnostics.h"
#include "service/api/entry_codes.h"
#include "service/api/search_request.h"
#include "service/api/service_open.h"
#include "service/service_handle.h"
#include "sorvik/service.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

// A handle over a small tree of its own.
class OpenHandle {
 public:
  // Each fixture gets its own tree holding one file, a.txt, with the single line "foo", so a "foo"
  // search on it has something to find. The open is checked with EXPECT rather than ASSERT because
  // a constructor cannot return early.
  OpenHandle() {
    tree_.write("a.txt", "foo\n");
    const char* roots[] = {tree_.path().c_str()};
    EXPECT_EQ(serviceOpen(roots, 1, &handle_), 0);
  }
  // If the open failed, handle_ is still nullptr, and closing null does nothing (see
  // ClosingNullDoesNothing). Members are destroyed after this body runs and in reverse order, so
  // the handle closes before tree_ is removed, and kept_ outlives both.
  ~OpenHandle() { deinitWarmCorpus(handle_); }
  ServiceHandle* get() const { return handle_; }

 private:
  testing::KeptDiagnostics kept_;
  testing::TempDir tree_;
  ServiceHandle* handle_ = nullptr;
};

// memset zeroes every field, including any this test does not name. struct_size is set to the real
// size so the size check passes, and the 3-byte "foo" pattern matches the fixture's file. Refusal
// tests spoil one field of this at a time.
SearchOptions validOptions() {
  SearchOptions options;
  std::memset(&options, 0, sizeof options);
  options.struct_size = sizeof options;
  options.pattern = "foo";
  options.pattern_len = 3;
  return options;
}

// A sentinel that is never dereferenced. A refused call must leave an out pointer equal to it,
// which proves nothing was stored.
ResultCursor* const kUntouched = reinterpret_cast<ResultCursor*>(0x5eed);

TEST(ServiceEntries, VersionIsTwo) { EXPECT_EQ(serviceVersion(), 2); }

TEST(ServiceEntries, OpenRefusesBadArgumentsWithoutStoring) {
  const char* roots[] = {".", nullptr};
  ServiceHandle* const untouched = reinterpret_cast<ServiceHandle*>(0x5eed);
  struct Case {
    const char* const* roots;
    std::size_t count;
    int expected;
  };
  const Case cases[] = {
      {nullptr, 1, kBadArgument},              // null roots with a count
      {roots, 2, kBadArgument},                // a null root
      {roots, std::size_t{1} << 60, kFailed},  // no such array can exist
      {roots, SIZE_MAX, kFailed},
  };
  for (const Case& c : cases) {
    ServiceHandle* out = untouched;
    // The count is streamed into the failure message, so a failing row can be told apart from the
    // others.
    EXPECT_EQ(serviceOpen(c.roots, c.count, &out), c.expected) << c.count;
    EXPECT_EQ(out, untouched);
  }
  // A null out pointer is refused even when the roots are valid.
  EXPECT_EQ(serviceOpen(roots, 1, nullptr), kBadArgument);
}

// Each Error is checked against one of three open codes. errorName labels the one that maps
// wrongly.
TEST(ServiceEntries, FailedLoadsMapOntoOpenCodes) {
  for (Error error : {Error::Unsupported, Error::BadPattern, Error::BoundUnsupported, Error::TooManyPatterns,
                      Error::PowersetCapHit, Error::NeedleTooShort})
    EXPECT_EQ(openCodeOf(error), kBadArgument) << errorName(error);
  for (Error error : {Error::OutOfMemory, Error::TimedOut, Error::Exhausted, Error::BudgetExceeded})
    EXPECT_EQ(openCodeOf(error), kFailed) << errorName(error);
  for (Error error : {Error::FileNotFound, Error::AccessDenied, Error::Corrupt, Error::NotDir})
    EXPECT_EQ(openCodeOf(error), kOpenFailed) << errorName(error);
}

TEST(ServiceEntries, SearchRefusesBadArgumentsWithoutStoring) {
  OpenHandle handle;
  struct Case {
    const char* name;
    void (*spoil)(SearchOptions&);
  };
  const Case cases[] = {
      {"struct_size 71", [](SearchOptions& o) { o.struct_size = 71; }},
      {"struct_size 73", [](SearchOptions& o) { o.struct_size = 73; }},
      {"flags 256", [](SearchOptions& o) { o.flags = 256; }},
      {"a null pattern of 3 bytes", [](SearchOptions& o) { o.pattern = nullptr; }},
  };
  // Every case starts again from valid options, so each call carries exactly one fault.
  for (const Case& c : cases) {
    SearchOptions options = validOptions();
    c.spoil(options);
    ResultCursor* out = kUntouched;
    EXPECT_EQ(serviceSearch(handle.get(), &options, &out), kBadArgument) << c.name;
    EXPECT_EQ(out, kUntouched) << c.name;
  }
  const SearchOptions options = validOptions();
  ResultCursor* out = kUntouched;
  // The handle, the options and the out pointer are each nulled in turn. After all three refusals,
  // out must still be the sentinel.
  EXPECT_EQ(serviceSearch(nullptr, &options, &out), kBadArgument);
  EXPECT_EQ(serviceSearch(handle.get(), nullptr, &out), kBadArgument);
  EXPECT_EQ(serviceSearch(handle.get(), &options, nullptr), kBadArgument);
  EXPECT_EQ(out, kUntouched);

  // Every flag up to 255 and a zero-length null pattern are well formed.
  SearchOptions empty = validOptions();
  // A null pattern is allowed only together with length 0; with length 3 it was refused above.
  // EXPECT_NE only asserts that the call is not refused, and any other code is accepted.
  empty.pattern = nullptr;
  empty.pattern_len = 0;
  empty.flags = 255;
  EXPECT_NE(serviceSearch(handle.get(), &empty, &out), kBadArgument);
  // The call may or may not have stored a cursor. resultsFree gets the stored one, or null.
  resultsFree(out == kUntouched ? nullptr : out);
}

// A callback for searches that must be refused. Any call to it fails the test, and its return
// value is never meant to matter.
int neverCalled(void*, const ResultLine*) {
  ADD_FAILURE() << "a refused search called its callback";
  return 1;
}

// Refusals come first: a null handle, null options, a null callback, then a null pattern with a
// nonzero length.
TEST(ServiceEntries, SearchEachRefusesBadArguments) {
  OpenHandle handle;
  SearchEachOptions options;
  std::memset(&options, 0, sizeof options);
  options.struct_size = sizeof options;
  EXPECT_EQ(serviceSearchEach(nullptr, "x", 1, &options, neverCalled, nullptr), kBadArgument);
  EXPECT_EQ(serviceSearchEach(handle.get(), "x", 1, nullptr, neverCalled, nullptr), kBadArgument);
  EXPECT_EQ(serviceSearchEach(handle.get(), "x", 1, &options, nullptr, nullptr), kBadArgument);
  EXPECT_EQ(serviceSearchEach(handle.get(), nullptr, 3, &options, neverCalled, nullptr), kBadArgument);
  // Each of these struct sizes is refused on its own, with everything else valid.
  for (std::uint32_t size : {0u, 31u, 33u, 72u}) {
    options.struct_size = size;
    EXPECT_EQ(serviceSearchEach(handle.get(), "x", 1, &options, neverCalled, nullptr), kBadArgument) << size;
  }
  options.struct_size = sizeof options;
  options.flags = 256;
  EXPECT_EQ(serviceSearchEach(handle.get(), "x", 1, &options, neverCalled, nullptr), kBadArgument);
  options.flags = 255;
  // A zero-length null pattern and flags 255 pass validation.
  EXPECT_NE(serviceSearchEach(handle.get(), nullptr, 0, &options, neverCalled, nullptr), kBadArgument);
}

// Inside one of its own callbacks a handle answers searches with -4 (its
// search holds the corpus) and ignores being closed; other handles serve.
TEST(ServiceEntries, ACallbackCannotReenterItsOwnHandle) {
  OpenHandle own;
  OpenHandle other;
  const SearchOptions options = validOptions();
  SearchEachOptions each;
  std::memset(&each, 0, sizeof each);
  each.struct_size = sizeof each;
  {
    // For the lifetime of this scope, own's handle counts as being inside one of its callbacks.
    CallbackScope scope(own.get());
    ResultCursor* out = kUntouched;
    EXPECT_EQ(serviceSearch(own.get(), &options, &out), kBadArgument);
    EXPECT_EQ(serviceSearchEach(own.get(), "x", 1, &each, neverCalled, nullptr), kBadArgument);
    deinitWarmCorpus(own.get());  // ignored: the handle stays usable below
    // The reentry rule applies per handle. A different handle still serves while own is held.
    EXPECT_NE(serviceSearch(other.get(), &options, &out), kBadArgument);
    resultsFree(out == kUntouched ? nullptr : out);
  }
  // Once the scope has ended, own serves again, and the close attempted inside the scope did not
  // take effect.
  ResultCursor* out = kUntouched;
  EXPECT_NE(serviceSearch(own.get(), &options, &out), kBadArgument);
  resultsFree(out == kUntouched ? nullptr : out);
}

TEST(ServiceEntries, ClosingNullDoesNothing) { deinitWarmCorpus(nullptr); }

TEST(ServiceEntries, ConcurrentOpensAndClosesAreSafe) {
  testing::KeptDiagnostics kept;
  // The new handler is recorded before any open, so that the test can check afterwards that the
  // service put the host's handler back.
  const std::new_handler before = std::get_new_handler();
  testing::TempDir tree;
  tree.write("a.txt", "foo\n");
  const std::string missing = tree.join("missing");
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      // The roots point into tree and missing. Those outlive every thread, because all threads are
      // joined before the test returns.
      const char* roots[] = {tree.path().c_str(), missing.c_str()};
      for (int round = 0; round < 50; ++round) {
        // Every other open names a root that does not exist: refused.
        const std::size_t count = round % 2 == 0 ? 1 : 2;
        ServiceHandle* handle = nullptr;
        // Even rounds open one existing root and expect 0. Odd rounds add the missing root and
        // expect kOpenFailed. A failed open leaves the handle null, which the close then ignores.
        if (serviceOpen(roots, count, &handle) != (count == 1 ? 0 : kOpenFailed)) ++failures;
        deinitWarmCorpus(handle);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(std::get_new_handler(), before);  // the host's own stays in place
}

// Sixteen hosts' threads search one handle while its files are rewritten:
// every search answers, and every line it returns is one the files held.
TEST(ServiceEntries, SearchesOfOneHandleWhileFilesChange) {
  testing::KeptDiagnostics kept;
  testing::TempDir tree;
  // Both versions hold exactly one line containing "foo". Whichever version a search sees, each of
  // the three files gives one match.
  const char* const versions[] = {"foo one\nbar\n", "bar\nfoo two two\n"};
  for (const char* name : {"a", "b", "c"}) tree.write(name, versions[0]);
  const char* roots[] = {tree.path().c_str()};
  ServiceHandle* handle = nullptr;
  ASSERT_EQ(serviceOpen(roots, 1, &handle), 0);
  // Each rewrite replaces a whole file at once, so that a search sees one
  // version or the other.
  testing::TempDir staging;
  std::atomic<bool> done{false};
  // The writer alternates between rewriting a and b, each with the other version. File c is never
  // rewritten.
  std::thread writer([&] {
    for (int round = 0; !done.load(); ++round) {
      const char* name = round % 2 ? "a" : "b";
      staging.write(name, versions[round % 2]);
      std::filesystem::rename(staging.join(name), tree.join(name));
    }
  });
  std::atomic<int> bad{0};
  std::vector<std::thread> searchers;
  for (int t = 0; t < 16; ++t) {
    searchers.emplace_back([&] {
      const SearchOptions options = validOptions();
      for (int round = 0; round < 2; ++round) {
        ResultCursor* cursor = nullptr;
        if (serviceSearch(handle, &options, &cursor) != 0) {
          ++bad;
          continue;
        }
        ResultLine line;
        int count = 0;
        while (resultsNext(cursor, &line) == 1) {
          const std::string text(reinterpret_cast<const char*>(line.line), line.line_len);
          if (text != "foo one" && text != "foo two two") ++bad;
          ++count;
        }
        if (count != 3) ++bad;  // one line in each file, whichever version
        resultsFree(cursor);
      }
    });
  }
  for (std::thread& searcher : searchers) searcher.join();
  // done is set only after every searcher has joined, so the writer keeps rewriting files for as
  // long as any search runs.
  done = true;
  writer.join();
  deinitWarmCorpus(handle);
  EXPECT_EQ(bad.load(), 0);
}

// The corpus's own time budget running out while candidates are chosen:
// nothing found is served and each run counts a deadline hit. The corpus
// is taken as current so that only selection reads the clock.
TEST(ServiceEntries, AWarmBudgetSpentDuringSelectionCannotServe) {
  OpenHandle handle;
  WarmCorpus& corpus = handle.get()->corpus;
  // Marking the corpus as current with a feed skips any reconcile. A budget of one nanosecond is
  // then spent by the first clock read during candidate selection.
  corpus.change_feed = true;
  corpus.fresh = true;
  corpus.time_budget_ns = 1;
  const SearchOptions options = validOptions();
  ResultCursor* cursor = kUntouched;
  EXPECT_EQ(serviceSearch(handle.get(), &options, &cursor), kCannotServe);
  EXPECT_EQ(cursor, kUntouched);
  const auto ignore = [](void*, const ResultLine*) { return 0; };
  // Both the line-reporting mode and the existence-only mode of the callback entry must refuse.
  for (std::uint32_t flags : {0u, static_cast<std::uint32_t>(option::kExistenceOnly)}) {
    SearchEachOptions each;
    std::memset(&each, 0, sizeof each);
    each.struct_size = sizeof each;
    each.flags = flags;
    EXPECT_EQ(serviceSearchEach(handle.get(), "foo", 3, &each, ignore, nullptr), kCannotServe) << flags;
  }
  // The expected count is 3: one serviceSearch plus two serviceSearchEach runs, one deadline hit
  // each.
  EXPECT_EQ(corpus.deadline_hits.load(), 3u);
  // change_feed is restored before the fixture's destructor closes the handle.
  corpus.change_feed = false;
}

TEST(ServiceEntries, TrigramKeysAreDistinctAndAscending) {
  std::uint32_t keys[8] = {};
  // Each key packs three consecutive bytes, with the first byte highest. "abcab" has three
  // windows, abc, bca and cab, all distinct, so the call returns 3 keys in ascending order.
  EXPECT_EQ(serviceTrigrams("abcab", 5, keys), 3u);
  EXPECT_EQ(keys[0], 0x616263u);
  EXPECT_EQ(keys[1], 0x626361u);
  EXPECT_EQ(keys[2], 0x636162u);
  std::uint32_t untouched = 7;
  // Input shorter than three bytes has no window. The call returns 0 and writes nothing.
  EXPECT_EQ(serviceTrigrams("ab", 2, &untouched), 0u);
  EXPECT_EQ(untouched, 7u);
  // The four windows of "aaaaaa" are identical, and duplicates collapse into one key.
  EXPECT_EQ(serviceTrigrams("aaaaaa", 6, keys), 1u);
  EXPECT_EQ(keys[0], 0x616161u);
  const unsigned char high[] = {0xff, 0x00, 0xfe, 0xff};
  // The windows are ff 00 fe, giving 0xff00fe, and 00 fe ff, giving 0x00feff. Sorting ascending
  // puts 0x00feff first.
  EXPECT_EQ(serviceTrigrams(high, 4, keys), 2u);
  EXPECT_EQ(keys[0], 0x00feffu);
  EXPECT_EQ(keys[1], 0xff00feu);
}

TEST(ServiceEntries, RequestKindsAreRefusedOrNotServed) {
  OpenHandle handle;
  // record[0] is checked like a struct size: 32 passes and 31 is refused. record[1] is checked
  // like flags: 511 passes and 512 is refused.
  std::uint32_t record[8] = {32, 0};
  unsigned char out[8];
  // Of kinds 0 to 18, only 17 passes validation, and it then answers kCannotServe. Every other
  // kind is refused as a bad argument.
  for (std::uint32_t kind = 0; kind <= 18; ++kind)
    EXPECT_EQ(serviceRequest(handle.get(), kind, record, nullptr, out), kind == 17 ? kCannotServe : kBadArgument)
        << kind;
  record[1] = 511;
  EXPECT_EQ(serviceRequest(handle.get(), 17, record, nullptr, out), kCannotServe);
  record[1] = 512;
  EXPECT_EQ(serviceRequest(handle.get(), 17, record, nullptr, out), kBadArgument);
  record[1] = 0;
  record[0] = 31;
  EXPECT_EQ(serviceRequest(handle.get(), 17, record, nullptr, out), kBadArgument);
  record[0] = 32;
  // With kind 17, the record, the out buffer and the handle are each nulled in turn, and each is
  // refused.
  EXPECT_EQ(serviceRequest(handle.get(), 17, nullptr, nullptr, out), kBadArgument);
  EXPECT_EQ(serviceRequest(handle.get(), 17, record, nullptr, nullptr), kBadArgument);
  EXPECT_EQ(serviceRequest(nullptr, 17, record, nullptr, out), kBadArgument);
}

}  // namespace
}  // namespace sorvik
