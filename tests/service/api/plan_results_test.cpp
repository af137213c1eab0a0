// The warm plan seen through the C entries: whichever files it keeps out,
// the lines a host reads equal a brute-force search, with the plan's
// switches turned on and off between requests on one handle, and a file
// edited after open is found through its new content.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "match/driver_test_support.h"
#include "regex/pattern_sampling.h"
#include "service/api/kept_diagnostics.h"
#include "service/service_handle.h"
#include "sorvik/service.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

// A handle over a tree of small files, with the plan's switches set per
// request.
class PlanResults : public ::testing::Test {
 protected:
  PlanResults() {
    for (const char* name : {"VOKA_DIR", "VOKA_NO_KILN", "VOKA_NO_COVER", "VOKA_NO_CREST", "VOKA_TRACE"})
      env_.unset(name);
    env_.set("VOKA_NO_CONFIG", "1");
  }
  ~PlanResults() override { deinitWarmCorpus(handle_); }

  void write(const std::string& name, const std::string& content) {
    tree_.write(name, content);
    files_.push_back({name, content});
  }
  void open() {
    const char* roots[] = {tree_.path().c_str()};
    ASSERT_EQ(serviceOpen(roots, 1, &handle_), 0);
  }
  // The handle's VOKA_NO_COVER (bit 0) and VOKA_NO_CREST (bit 1), which a
  // host sets in the environment before it opens a handle.
  void setSwitches(int switches) {
    handle_->corpus.project.settings.no_cover = (switches & 1) != 0;
    handle_->corpus.project.settings.no_crest = (switches & 2) != 0;
  }

  // "name:line:text" of every line the service reports, in its order.
  std::vector<std::string> search(const std::string& pattern, std::uint32_t flags) {
    SearchOptions options;
    std::memset(&options, 0, sizeof options);
    options.struct_size = sizeof options;
    options.flags = flags;
    options.pattern = pattern.data();
    options.pattern_len = pattern.size();
    ResultCursor* cursor = nullptr;
    const int rc = serviceSearch(handle_, &options, &cursor);
    EXPECT_GE(rc, 0) << "/" << pattern << "/";
    std::vector<std::string> out;
    ResultLine line;
    while (cursor != nullptr && resultsNext(cursor, &line) == 1) {
      std::string path(reinterpret_cast<const char*>(line.path), line.path_len);
      path = path.substr(path.rfind('/') + 1);
      out.push_back(path + ":" + std::to_string(line.line_number) + ":" +
                    std::string(reinterpret_cast<const char*>(line.line), line.line_len));
    }
    resultsFree(cursor);
    return out;
  }

  // Whether the existence scan finds any matching file.
  int exists(const std::string& pattern, std::uint32_t flags) {
    SearchEachOptions options;
    std::memset(&options, 0, sizeof options);
    options.struct_size = sizeof options;
    options.flags = flags | SORVIK_EXISTENCE_ONLY;
    return serviceSearchEach(handle_, pattern.data(), pattern.size(), &options,
                             [](void*, const ResultLine*) { return 0; }, nullptr);
  }

  // Every line of every file tested on its own, files in name order. The
  // patterns never match a line feed.
  std::vector<std::string> bruteForce(DriverPattern& pattern) const {
    std::vector<std::pair<std::string, std::string>> files = files_;
    std::stable_sort(files.begin(), files.end());
    std::vector<std::string> out;
    for (const auto& [name, content] : files) {
      std::size_t number = 0;
      for (std::size_t at = 0; at < content.size();) {
        std::size_t end = content.find('\n', at);
        if (end == std::string::npos) end = content.size();
        const std::string_view text = std::string_view(content).substr(at, end - at);
        ++number;
        // With its line feed, so that an empty line is a line too.
        if (pattern.test(std::string(text) + "\n")) out.push_back(name + ":" + std::to_string(number) + ":" + std::string(text));
        at = end + 1;
      }
    }
    return out;
  }

  testing::KeptDiagnostics kept_;
  testing::ScopedEnv env_;
  testing::TempDir tree_;
  ServiceHandle* handle_ = nullptr;
  std::vector<std::pair<std::string, std::string>> files_;  // as written, latest last
};

TEST_F(PlanResults, RandomPatternsGiveTheBruteForceLinesWhateverTheSwitches) {
  // Atoms that never match a line feed, so each line can be tested alone.
  const std::vector<std::string> atoms = {"abc", "ab", "c", "xyz", "yz", "[a-c]", "[xy]", ".", "\\w", "\\d",
                                          "é", "^", "$", "\\b", "0", "12", "345", "a_b"};
  const std::vector<std::string> pieces = {"abc", "ab", "c", "x", "yz", "xyz", "q", " ", "\n", "0", "12", "345",
                                           "é", "ABC", "a_b", "\n"};
  const std::vector<std::string> words = {"abc", "ab", "c", "x", "yz", " ", "0", "12", "é", "ABC", "a_b"};
  struct Mode {
    std::uint32_t flags;
    const char* options;  // the same pattern for the brute-force test
  };
  const Mode modes[] = {{0, "u"}, {SORVIK_IGNORE_CASE, "iu"}, {SORVIK_FIXED_STRING, "Fu"}};
  std::mt19937 rng(23);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  for (std::size_t f = 0, files = 20 + pick(20); f < files; ++f) {
    std::string text;
    for (std::size_t n = pick(16); n > 0; --n) text += pieces[pick(pieces.size())];
    // Every file ends its last line: the search's handling of an unended
    // last line is not what these cases are about.
    if (text.empty() || text.back() != '\n') text += '\n';
    write("f" + std::to_string(100 + f), text);
  }
  open();
  const std::size_t count = testing::caseCount(24, 600);
  std::size_t found = 0;
  for (std::size_t seed = 0; seed < count; ++seed) {
    PatternMaker maker(static_cast<std::uint32_t>(seed), atoms);
    const Mode& mode = modes[seed % 3];
    const std::string text = mode.flags == SORVIK_FIXED_STRING ? words[pick(words.size())] + words[pick(words.size())]
                                                               : maker.make(static_cast<int>(seed / 3 % 3) + 1);
    auto pattern = driverPattern(text, mode.options, {}, /*may_fail=*/true);
    if (pattern == nullptr) continue;
    const std::vector<std::string> expected = bruteForce(*pattern);
    found += !expected.empty();
    // Switched between requests on the one handle.
    for (int switches : {0, 1, 2, 3, 0}) {
      setSwitches(switches);
      ASSERT_EQ(search(text, mode.flags), expected) << "/" << text << "/" << mode.options << " switches " << switches;
      ASSERT_EQ(exists(text, mode.flags), expected.empty() ? 0 : 1) << "/" << text << "/" << mode.options;
    }
  }
  EXPECT_GT(found, count / 4);  // the run means something only when lines were found
}

// The kiln's version of the file holds neither the needle's trigrams nor a
// run long enough for it; only its new content can answer.
TEST_F(PlanResults, AFileEditedAfterOpenIsFoundThroughItsNewContent) {
  write("a.txt", "needle one\n");
  write("b.txt", "x\n");
  open();
  struct Case {
    std::string pattern;
    std::uint32_t flags;
  };
  const Case cases[] = {{"needle", SORVIK_FIXED_STRING}, {"ne+dle", 0}, {"[a-z]{9}", 0}, {"NEEDLE", SORVIK_IGNORE_CASE}};
  EXPECT_EQ(search("needle", SORVIK_FIXED_STRING), (std::vector<std::string>{"a.txt:1:needle one"}));
  tree_.write("b.txt", "y\nneedle two abcdefghij\n");
  for (const Case& c : cases) {
    for (int switches = 0; switches < 4; ++switches) {
      setSwitches(switches);
      const std::vector<std::string> lines = search(c.pattern, c.flags);
      EXPECT_NE(std::find(lines.begin(), lines.end(), "b.txt:2:needle two abcdefghij"), lines.end())
          << c.pattern << " switches " << switches;
      EXPECT_EQ(exists(c.pattern, c.flags), 1) << c.pattern;
    }
  }
}

}  // namespace
}  // namespace sorvik
