#include "service/searcher/class_run_count.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/search_harness.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

using testing::PatternCase;
using testing::PatternSearch;

// Byte and code-point classes, greedy, bounded and lazy; classes that hold
// a line feed or a carriage return, which the scan must leave to the lines.
const PatternCase kPatterns[] = {
    {"[0-9]{3,}", {}},   {"[a-c]+", {}},    {"a{3}", {}},
    {"[ab]{2,3}?", {}},  {"\\w{3,}", {.unicode = true}}, {"[é0]{2}", {.unicode = true}},
    {"[^x]{4}", {}},     {"[\\r0]{2}", {}}, {"\\s{2,}", {}},
};

std::string randomBuffer(std::mt19937& random) {
  static const std::string kBytes[] = {"0", "1", "a", "b", "c", "x", "\n", "\n", "\r", " ", "\xc3\xa9", "\xff", "\0"};
  std::string text;
  const std::size_t pieces = random() % 200;
  for (std::size_t i = 0; i < pieces; ++i) {
    const std::string& piece = kBytes[random() % std::size(kBytes)];
    text += piece.empty() ? std::string(1, '\0') : piece;
  }
  return text;
}

// With the no-skip switch the lines are tested one by one; without it a
// class-run pattern's count comes from the scan over the whole buffer.
TEST(ClassRunCount, CountsWhatTheLinesCount) {
  std::mt19937 random(5353);
  const std::vector<std::unique_ptr<PatternSearch>> searches = testing::searchesOf(kPatterns);
  std::size_t scanned = 0;
  const std::size_t rounds = testing::caseCount(2000, 40000);
  for (std::size_t round = 0; round < rounds; ++round) {
    const std::size_t which = random() % std::size(kPatterns);
    PatternSearch& search = *searches[which];
    search.settings = SearchSettings{};
    PrinterSettings& printer = search.settings.printer;
    printer.output_mode = OutputMode::Count;
    printer.max_count = random() % 3 == 0 ? 1 + random() % 3 : 0;
    printer.crlf = random() % 4 == 0;
    printer.nul_data = random() % 6 == 0;
    printer.zero_counts = true;
    const std::string data = randomBuffer(random);

    const std::string expected = search.textOfEveryLine(data);
    EXPECT_EQ(search.text(data), expected) << "pattern " << kPatterns[which].text << " round " << round;

    SearcherState state;
    state.printer = printer;
    state.pattern = &search.pattern();
    scanned += classRunCountFits(state);
  }
  EXPECT_GT(scanned, rounds / 4);
}

}  // namespace
}  // namespace sorvik
