// How far a search through the C entries goes: the host's deadline and
// cancel byte cut it to a prefix of its answer whenever they come, and the
// spans of one line are bounded (lowered here; the real bound is 2^24).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "service/api/entry_codes.h"
#include "service/api/kept_diagnostics.h"
#include "service/service_handle.h"
#include "sorvik/service.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

SearchOptions optionsFor(const std::string& pattern) {
  SearchOptions options;
  std::memset(&options, 0, sizeof options);
  options.struct_size = sizeof options;
  options.pattern = pattern.data();
  options.pattern_len = pattern.size();
  return options;
}

struct Answer {
  int rc = kFailed;
  std::vector<std::string> lines;  // "path:number:spans", the path within the tree
  std::uint64_t spans = 0;         // over all lines
};

// A handle over a tree of its own, written before it opens.
class Tree {
 public:
  explicit Tree(const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [path, content] : files) dir_.write(path, content);
    const char* roots[] = {dir_.path().c_str()};
    EXPECT_EQ(serviceOpen(roots, 1, &handle_), kNothing);
  }
  ~Tree() { deinitWarmCorpus(handle_); }
  ServiceHandle* handle() const { return handle_; }

  Answer search(const SearchOptions& options) const {
    Answer answer;
    ResultCursor* cursor = nullptr;
    answer.rc = serviceSearch(handle_, &options, &cursor);
    if (answer.rc != kNothing) return answer;
    ResultLine line;
    while (resultsNext(cursor, &line) == kProduced) {
      const std::string path(reinterpret_cast<const char*>(line.path), line.path_len);
      answer.lines.push_back(path.substr(dir_.path().size() + 1) + ":" + std::to_string(line.line_number) + ":" +
                             std::to_string(line.span_count));
      answer.spans += line.span_count;
    }
    resultsFree(cursor);
    return answer;
  }

 private:
  testing::KeptDiagnostics kept_;
  testing::TempDir dir_;
  ServiceHandle* handle_ = nullptr;
};

bool isPrefix(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// Enough files and lines that a search takes a while, split into parallel
// parts, with lines dense with matches among them.
std::vector<std::pair<std::string, std::string>> busyTree() {
  std::vector<std::pair<std::string, std::string>> files;
  for (int f = 0; f < 40; ++f) {
    std::string text;
    for (int line = 0; line < 400; ++line)
      text += line % 7 == 0 ? std::string(500, 'a') + "\n" : "line " + std::to_string(line) + " of a file\n";
    files.emplace_back("d" + std::to_string(f % 4) + "/f" + std::to_string(f), std::move(text));
  }
  return files;
}

// Wherever the deadline or the cancel falls (before the search, in
// selection, between files, between lines or inside a line), the search
// answers 0 with the lines of the full answer up to some point.
TEST(SearchBounds, CutSearchesAnswerAPrefix) {
  const Tree tree(busyTree());
  const std::string pattern = "a";
  const auto start = std::chrono::steady_clock::now();
  const Answer full = tree.search(optionsFor(pattern));
  const std::chrono::nanoseconds whole = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(full.rc, kNothing);
  ASSERT_GT(full.lines.size(), 10000u);
  // Cuts spread over the time the whole search took, and one at once.
  std::vector<std::chrono::nanoseconds> cuts = {std::chrono::nanoseconds(1)};
  for (int eighths = 1; eighths < 8; ++eighths) cuts.push_back(whole * eighths / 8);
  for (const std::chrono::nanoseconds cut_at : cuts) {
    SearchOptions options = optionsFor(pattern);
    options.timeout_ns = static_cast<std::uint64_t>(cut_at.count());
    const Answer timed = tree.search(options);
    EXPECT_EQ(timed.rc, kNothing) << cut_at.count();
    EXPECT_TRUE(isPrefix(timed.lines, full.lines)) << cut_at.count() << " ns gave " << timed.lines.size();

    unsigned char cancel = 0;
    options = optionsFor(pattern);
    options.cancel = &cancel;
    std::thread host([&] {
      std::this_thread::sleep_for(cut_at);
      std::atomic_ref<unsigned char>(cancel).store(1);
    });
    const Answer cancelled = tree.search(options);
    host.join();
    EXPECT_EQ(cancelled.rc, kNothing) << cut_at.count();
    EXPECT_TRUE(isPrefix(cancelled.lines, full.lines)) << cut_at.count() << " ns gave " << cancelled.lines.size();
  }
}

// The C heap, counting what the handle's searches take.
struct CountingHeap {
  static inline std::atomic<std::size_t> largest{0};
  static ServiceAllocator allocator() {
    ServiceAllocator out;
    out.allocate = [](void*, std::size_t bytes) {
      std::size_t seen = largest.load();
      while (bytes > seen && !largest.compare_exchange_weak(seen, bytes)) {
      }
      return std::malloc(bytes);
    };
    out.release = [](void*, void* memory) { std::free(memory); };
    return out;
  }
};

// A cancel byte already set, or a deadline that passes before selection,
// reads no file: not one span of a line with millions of matches is made.
TEST(SearchBounds, AStopBeforeTheStartSearchesNothing) {
  const Tree tree({{"long", std::string(3u << 20, 'a') + "\n"}, {"short", "a\n"}});
  tree.handle()->results = CountingHeap::allocator();
  const std::string pattern = "a";
  unsigned char cancel = 1;
  SearchOptions cancelled = optionsFor(pattern);
  cancelled.cancel = &cancel;
  SearchOptions expired = optionsFor(pattern);
  expired.timeout_ns = 1;
  for (const SearchOptions& options : {cancelled, expired}) {
    CountingHeap::largest = 0;
    const Answer answer = tree.search(options);
    EXPECT_EQ(answer.rc, kNothing);
    EXPECT_TRUE(answer.lines.empty());
    EXPECT_LT(CountingHeap::largest.load(), std::size_t{1} << 16);
  }
  CountingHeap::largest = 0;
  const Answer full = tree.search(optionsFor(pattern));
  EXPECT_EQ(full.spans, (3u << 20) + 1);
  EXPECT_GT(CountingHeap::largest.load(), std::size_t{3} << 20);
}

// A line with more matches than the bound answers out of memory from both
// entries, with or without a result limit, in a serial search or in parts;
// one within it comes back whole.
TEST(SearchBounds, TheSpansOfOneLineAreBounded) {
  const Tree tree({{"long", std::string(2u << 20, 'a') + "\n"}, {"short", "a\n"}});
  const auto searchWith = [&](const std::string& pattern, std::uint32_t flags, std::uint64_t max_results) {
    SearchOptions options = optionsFor(pattern);
    options.flags = flags;
    options.max_results = max_results;
    return tree.search(options);
  };
  // The real bound holds every match of this line.
  const Answer real = searchWith("", 0, 0);
  EXPECT_EQ(real.rc, kNothing);
  EXPECT_EQ(real.lines, (std::vector<std::string>{"long:1:2097153", "short:1:2"}));

  tree.handle()->line_span_limit = 1u << 19;
  struct Case {
    const char* pattern;
    std::uint32_t flags;
  };
  for (const Case& c : {Case{"", 0}, Case{"", SORVIK_FIXED_STRING}, Case{"a", 0}, Case{"a", SORVIK_FIXED_STRING},
                        Case{"x*", 0}, Case{"[a]", SORVIK_IGNORE_CASE}}) {
    for (std::uint64_t max_results : {0, 1}) {
      EXPECT_EQ(searchWith(c.pattern, c.flags, max_results).rc, kFailed) << c.pattern << " " << max_results;
    }
    SearchEachOptions each;
    std::memset(&each, 0, sizeof each);
    each.struct_size = sizeof each;
    each.flags = c.flags;
    const auto ignore = [](void*, const ResultLine*) { return 0; };
    EXPECT_EQ(serviceSearchEach(tree.handle(), c.pattern, std::strlen(c.pattern), &each, ignore, nullptr), kFailed)
        << c.pattern;
  }
  const Answer within = searchWith("aaaa", 0, 0);
  EXPECT_EQ(within.rc, kNothing);
  EXPECT_EQ(within.lines, (std::vector<std::string>{"long:1:524288"}));
}

// One long line is no longer one step the clock cannot interrupt: the
// engines read the deadline and the cancel byte inside it. Uncut, each
// search takes many seconds (14 to 45 s under the sanitizers, 6 to 9 s in
// a release build): nested counted repetitions and a pattern with word
// looks, both left to the NFA with start offsets; the same pattern on
// words that are not ASCII, which keeps the pretest's test of the file on
// the NFA; and a pattern whose every match is known only once the span
// DFA has run to the end of the line, from each match on. Cut at 0.3 s,
// each answers 0 within a few seconds, and the cut line is not reported.
TEST(SearchBounds, ADeadlineOrACancelEndsTheScanOfOneLongLine) {
  struct Case {
    const char* label;
    std::string pattern;
    std::string line;
  };
  std::string words;
  std::string wide_words;
  while (words.size() < (2u << 20)) words += "ab ";
  while (wide_words.size() < (2u << 20)) wide_words += "\xc3\xa4" "b ";
  const Case cases[] = {
      {"nested repetitions", "((a{0,10}){0,10}){0,10}b", std::string(1u << 20, 'a') + "b"},
      {"word looks", "\\b(\\w+\\s+){10}\\w+!", words + "ab!"},
      {"pretest on the NFA", "\\b(\\w+\\s+){10}\\w+!", wide_words + "!"},
      {"a scan to the line end per match", "\\w*x|a", std::string(1u << 16, 'a')},
  };
  const auto cut = std::chrono::milliseconds(300);
  const auto bound = std::chrono::seconds(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Tree tree({{"long", c.line + "\n"}});
    const auto timed = [&](bool by_cancel) {
      SearchOptions options = optionsFor(c.pattern);
      unsigned char cancel = 0;
      std::thread host;
      if (by_cancel) {
        options.cancel = &cancel;
        host = std::thread([&] {
          std::this_thread::sleep_for(cut);
          std::atomic_ref<unsigned char>(cancel).store(1);
        });
      } else {
        options.timeout_ns = std::chrono::nanoseconds(cut).count();
      }
      const auto start = std::chrono::steady_clock::now();
      const Answer answer = tree.search(options);
      const auto took = std::chrono::steady_clock::now() - start;
      if (host.joinable()) host.join();
      EXPECT_EQ(answer.rc, kNothing) << by_cancel;
      EXPECT_LT(took, bound) << by_cancel;
      EXPECT_TRUE(answer.lines.empty()) << by_cancel;
    };
    timed(false);
    timed(true);
  }
}

}  // namespace
}  // namespace sorvik
