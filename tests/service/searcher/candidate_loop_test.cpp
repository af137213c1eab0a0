#include "service/searcher/candidate_loop.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "service/searcher/line_prefilter.h"
#include "support/search_harness.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

using testing::PatternCase;
using testing::PatternOptions;
using testing::PatternSearch;

// Patterns of every prefilter kind: complete literal sets, alternatives, a
// literal that begins a line, a required literal, a first-byte class,
// fixed strings with and without case, and PCRE2.
const PatternCase kPatterns[] = {
    {"ab", {}},
    {"ab|cd", {}},
    {"a|b", {}},
    {"(ab|cd)[0-9]", {}},
    {"^ab", {}},
    {"^ab+c", {}},
    {"ab+c$", {}},
    {"x[0-9]+", {}},
    {"[xy][0-9]", {}},
    {"a.c", {}},
    {"b*", {}},
    {"ab", {.fixed = true}},
    {"a\r", {.fixed = true}},
    {"Ab", {.fixed = true, .ignore_case = true}},
    {"a[bc]d", {.ignore_case = true}},
    {"(ab|cd)e", {.pcre2 = true}},
};

std::string randomBuffer(std::mt19937& random) {
  static const char kAlphabet[] = "abcdexy0123\n\n\n\r A";
  std::string text(random() % 300, 'a');
  for (char& c : text) c = kAlphabet[random() % (sizeof kAlphabet - 1)];
  if (random() % 4 == 0) text += '\n';
  return text;
}

// With the no-skip switch the line printer runs over every line; without
// it the candidate loop, or the printer with candidate marks, must print
// the same bytes.
TEST(CandidateLoop, PrintsWhatTheLinePrinterPrints) {
  std::mt19937 random(5151);
  const OutputMode modes[] = {OutputMode::Lines, OutputMode::PlainLines, OutputMode::FilesWithMatches,
                              OutputMode::Count, OutputMode::CountMatches};
  const std::vector<std::unique_ptr<PatternSearch>> searches = testing::searchesOf(kPatterns);
  std::size_t looped = 0;
  const std::size_t rounds = testing::caseCount(1500, 30000);
  for (std::size_t round = 0; round < rounds; ++round) {
    const std::size_t which = random() % std::size(kPatterns);
    const PatternCase& pattern = kPatterns[which];
    PatternSearch& search = *searches[which];
    search.settings = SearchSettings{};
    PrinterSettings& printer = search.settings.printer;
    printer.output_mode = modes[random() % std::size(modes)];
    printer.only_matching = random() % 4 == 0;
    printer.line_number = random() % 2;
    printer.column = random() % 4 == 0;
    printer.byte_offset = random() % 4 == 0;
    printer.max_count = random() % 3 == 0 ? 1 + random() % 3 : 0;
    printer.crlf = random() % 5 == 0;
    printer.nul_data = random() % 8 == 0;
    printer.zero_counts = random() % 2;
    search.settings.colour = random() % 4 == 0;
    search.settings.with_filename = random() % 2;
    // Now and then a switch that keeps the loop out, so the candidate
    // marks are compared too.
    switch (random() % 8) {
      case 0: printer.invert = true; break;
      case 1: printer.word = true; break;
      case 2: printer.after_context = 1 + random() % 2; break;
      case 3: printer.before_context = 1; break;
      default: break;
    }
    const std::string data = randomBuffer(random);

    const std::string expected = search.textOfEveryLine(data);
    const std::string text = search.text(data);
    EXPECT_EQ(text, expected) << "pattern " << pattern.text << " round " << round;

    SearcherState state;
    state.printer = printer;
    if (candidateLoopApplies(state) &&
        chooseLinePrefilter(printer, search.pattern(), search.settings.line_prefilter, std::nullopt).kind !=
            LinePrefilterKind::None)
      ++looped;
  }
  EXPECT_GT(looped, rounds / 5);
}

// Candidates at the very ends: a line-start literal at offset 0, an empty
// literal at the end of the buffer, a literal across a line end.
TEST(CandidateLoop, BufferEnds) {
  struct Case {
    const char* pattern;
    PatternOptions options;
    std::string data;
    std::string expected;
  };
  const Case cases[] = {
      {"^ab", {}, "abc\nxab\nab", "1:abc\n3:ab"},
      {"ab|", {}, "x\n\ny\n", "1:x\n2:\n3:y\n"},
      {"b\nc", {.fixed = true}, "ab\ncd\n", ""},
      {"cd", {}, "ab\ncd", "2:cd"},
  };
  for (const Case& c : cases) {
    PatternSearch search(c.pattern, c.options);
    search.settings.printer.output_mode = OutputMode::Lines;
    search.settings.printer.line_number = true;
    EXPECT_EQ(search.text(c.data), c.expected) << c.pattern;
    search.settings.printer.no_skip = true;
    EXPECT_EQ(search.text(c.data), c.expected) << c.pattern << " (no skip)";
  }
}

}  // namespace
}  // namespace sorvik
