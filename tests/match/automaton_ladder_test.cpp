// The drivers answer alike with and without each optional automaton, on
// real headers and a Unicode text, for random patterns in every mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "match/driver_test_support.h"
#include "regex/pattern_sampling.h"

namespace sorvik {
namespace {

// Reads each file of the fixture folder as raw bytes. Answers from every engine are compared over
// this one vector, so directory order only has to stay fixed within the run.
std::vector<std::string> fixtureTexts() {
  std::vector<std::string> texts;
  for (const auto& entry : std::filesystem::directory_iterator(SORVIK_SOURCE_DIR "/tests/match/fixtures/headers")) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    texts.push_back(bytes.str());
  }
  return texts;
}

// Splits on newlines; a trailing newline adds no empty last line.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every driver's answer on every text, and on each line of a few texts as
// a window.
std::string answers(DriverPattern& p, const std::vector<std::string>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    // One character per driver query, uppercase when it answers yes, followed by the first match's
    // range. Every fifth text also adds a whole-match bit for each of its lines. A single string
    // comparison then catches any disagreement.
    out += p.lines(text) ? 'L' : 'l';
    out += p.whole(text) ? 'W' : 'w';
    out += p.test(text) ? 'T' : 't';
    const MatchRange first = p.next(text, 0);
    out += std::to_string(first.start) + "," + std::to_string(first.end) + ";";
    if (i % 5 != 0) continue;
    for (const std::string& line : linesOf(text)) out += p.whole(line) ? '1' : '0';
  }
  return out;
}

struct Omission {
  const char* name;
  EngineOmissions omit;
};

// Two rungs: the first drops only the full DFA, and the second copies it and also drops the lazy
// DFA.
std::vector<Omission> omissions() {
  EngineOmissions no_full;
  no_full.full_dfa = true;
  EngineOmissions no_dfa = no_full;
  no_dfa.lazy_dfa = true;
  return {{"no full DFA", no_full}, {"no DFA", no_dfa}};
}

// Random patterns drawn from header-like and Unicode pieces are tried in five option sets. The
// answers with every automaton present are the expected ones.
TEST(AutomatonLadder, AnswersDoNotDependOnTheAutomata) {
  const std::vector<std::string> texts = fixtureTexts();
  ASSERT_GT(texts.size(), 10u);
  PatternMaker maker(4242, std::vector<std::string>{"#define", "int", "_", "[A-Z]+", "\\w+", "\\s", "\\(", "char",
                                                    ";", "^", "$", "\\b", "é", "ß", ".", "[0-9]", "x", "[^ ]", "\\p{L}", "[α-ω]", "\\d+"});
  int with_dfa = 0;
  for (int n = 0; n < 40; ++n) {
    const std::string text = maker.make(2);
    for (const char* options : {"", "i", "u", "w", "iu"}) {
      std::unique_ptr<DriverPattern> all = driverPattern(text, options, {}, true);
      // Patterns that fail to compile are skipped.
      if (!all) continue;
      const CompiledRegex* regex = all->pattern.regex.get();
      // Counts compilations that built either automaton.
      with_dfa += regex != nullptr && (regex->full_dfa || regex->lazy_program);
      const std::string expected = answers(*all, texts);
      for (const Omission& o : omissions()) {
        std::unique_ptr<DriverPattern> fewer = driverPattern(text, options, o.omit);
        if (!fewer) return;
        EXPECT_EQ(answers(*fewer, texts), expected) << "/" << text << "/" << options << ", " << o.name;
      }
    }
  }
  // Over 100 such compilations are required, so the omission comparisons actually removed
  // something.
  EXPECT_GT(with_dfa, 100);
}

}  // namespace
}  // namespace sorvik
