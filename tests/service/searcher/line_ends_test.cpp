// Empty matches at line ends: the end of a last line without a line feed is
// a line end like any other. The service's line search and the walk's
// printers against grep -n and grep -o -b, and against each other, on
// files with and without a final line feed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "service/api/line_search_support.h"
#include "support/run_sorvik.h"
#include "support/search_harness.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::PatternSearch;

constexpr const char* kPatterns[] = {"$", "^", "\\b", "x*", ""};

const std::vector<std::string>& texts() {
  static const std::vector<std::string> all = {"abc\nxyz",  "abc\nxyz\n", "xyz",      "xyz\n",  "x\n\nxx",
                                               "x\n\nxx\n", "\n",         "a b\n\nc d", "c d\n ", "a"};
  return all;
}

// grep's output for the text, in the C locale.
std::string grep(const std::vector<std::string>& flags, const char* pattern, const std::string& text) {
  testing::TempDir dir;
  dir.write("f", text);
  std::vector<std::string> args = flags;
  args.insert(args.end(), {"-e", pattern, dir.join("f")});
  const testing::RunResult run = testing::runProgram("/bin/grep", args, {"", dir.path(), {{"LC_ALL", "C"}}, ""});
  EXPECT_LE(run.status, 1) << run.err;
  return run.out;
}

// The lines the service's line search reports, as grep -n prints them, and
// its non-empty spans as grep -o -b prints them; and the number of spans.
struct ServiceView {
  std::string numbered;
  std::string only_matching;
  std::size_t spans = 0;
};

ServiceView serviceView(const char* pattern, const std::string& text) {
  const testing::FileSearchRun run = testing::searchText({pattern}, text);
  EXPECT_EQ(run.outcome.error, Error::None);
  std::vector<std::size_t> starts = {0};  // of each line in the text
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') starts.push_back(i + 1);
  ServiceView view;
  for (const std::string& described : run.lines) {
    // "number is_context spans line"
    const std::size_t a = described.find(' ');
    const std::size_t b = described.find(' ', a + 1);
    const std::size_t c = described.find(' ', b + 1);
    const std::size_t number = std::stoul(described.substr(0, a));
    const std::string spans = described.substr(b + 1, c - b - 1);
    const std::string line = described.substr(c + 1);
    view.numbered += std::to_string(number) + ":" + line + "\n";
    if (spans == "-") continue;
    for (std::size_t at = 0; at <= spans.size();) {
      const std::size_t comma = std::min(spans.find(',', at), spans.size());
      const std::string pair = spans.substr(at, comma - at);
      const std::size_t start = std::stoul(pair.substr(0, pair.find('-')));
      const std::size_t end = std::stoul(pair.substr(pair.find('-') + 1));
      ++view.spans;
      if (end > start)
        view.only_matching += std::to_string(starts[number - 1] + start) + ":" + line.substr(start, end - start) + "\n";
      at = comma + 1;
    }
  }
  return view;
}

// The walk's printers over the text as one file.
std::string walkText(const char* pattern, const std::string& text, void (*set)(PrinterSettings&)) {
  PatternSearch search(pattern);
  search.settings.printer.output_mode = OutputMode::Lines;
  set(search.settings.printer);
  return search.text(text);
}

// Output lines that print an empty match ("offset:") have no counterpart in
// grep -o, which leaves empty matches out.
std::string withoutEmptyMatches(const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    if (line.empty() || line.back() != ':') out += line + "\n";
    at = end + 1;
  }
  return out;
}

// grep ends every printed line; plain output keeps a last line without
// its line feed as it is.
std::string terminated(std::string text) {
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

TEST(LineEnds, AgreeWithGrepWithAndWithoutAFinalLineFeed) {
  if (!std::filesystem::exists("/bin/grep")) GTEST_SKIP() << "no grep";
  for (const char* pattern : kPatterns) {
    for (const std::string& text : texts()) {
      const std::string where = std::string("pattern '") + pattern + "' on '" + text + "'";
      const std::string numbered = grep({"-n"}, pattern, text);
      const std::string only_matching = grep({"-o", "-b"}, pattern, text);
      const ServiceView service = serviceView(pattern, text);
      EXPECT_EQ(service.numbered, numbered) << "service, " << where;
      EXPECT_EQ(service.only_matching, only_matching) << "service, " << where;

      const std::string walk_numbered =
          walkText(pattern, text, [](PrinterSettings& p) { p.line_number = true; });
      EXPECT_EQ(terminated(walk_numbered), numbered) << "walk, " << where;
      const std::string walk_only = walkText(pattern, text, [](PrinterSettings& p) {
        p.only_matching = true;
        p.byte_offset = true;
      });
      EXPECT_EQ(withoutEmptyMatches(walk_only), only_matching) << "walk, " << where;
      // Both roads count the same matches, empty ones included.
      const std::string count = walkText(pattern, text, [](PrinterSettings& p) {
        p.output_mode = OutputMode::CountMatches;
        p.zero_counts = true;
      });
      EXPECT_EQ(count, std::to_string(service.spans) + "\n") << where;
    }
  }
}

// What grep cannot show: the empty matches themselves.
TEST(LineEnds, EmptyMatchAtTheEndOfAnUnterminatedLastLine) {
  struct Case {
    const char* pattern;
    const char* text;
    std::vector<std::string> service;  // the line search's lines
    const char* only_matching;         // the walk's, empty matches included
  };
  const Case cases[] = {
      {"$", "abc\nxyz", {"1 0 3-3 abc", "2 0 3-3 xyz"}, "3:\n7:\n"},
      {"x*", "xyz", {"1 0 0-1,2-2,3-3 xyz"}, "0:x\n2:\n3:\n"},
      {"x*", "xyz\n", {"1 0 0-1,2-2,3-3 xyz"}, "0:x\n2:\n3:\n"},
      {"", "ab", {"1 0 0-0,1-1,2-2 ab"}, "0:\n1:\n2:\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::searchText({c.pattern}, c.text).lines, c.service) << c.pattern << " on " << c.text;
    const std::string walk = walkText(c.pattern, c.text, [](PrinterSettings& p) {
      p.only_matching = true;
      p.byte_offset = true;
    });
    EXPECT_EQ(walk, c.only_matching) << c.pattern << " on " << c.text;
  }
}

}  // namespace
}  // namespace sorvik
