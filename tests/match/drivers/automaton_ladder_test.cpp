// The drivers answer alike with and without each optional automaton, on
// real headers and a Unicode text, for random patterns in every mode.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "match/dfa/full_dfa_scan.h"
#include "match/dfa_test_support.h"
#include "match/driver_test_support.h"
#include "match/muster/attribute_patterns.h"
#include "match/muster/muster.h"
#include "match/muster/muster_scratch.h"
#include "regex/pattern_sampling.h"
#include "support/pattern_specs.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

// Small system headers, read where the system keeps them rather than
// copied into the tree, and a Unicode text of our own.
std::vector<std::string> fixtureTexts() {
  // Headers missing on this system are skipped at the open below, so the number of texts varies.
  // The test that uses them needs more than ten.
  static const char* const kHeaders[] = {"assert.h", "ctype.h",  "errno.h",  "fcntl.h",   "glob.h",
                                         "grp.h",    "iconv.h",  "libgen.h", "limits.h",  "locale.h",
                                         "poll.h",   "pwd.h",    "sched.h",  "setjmp.h",  "stdint.h",
                                         "strings.h", "syslog.h", "termios.h", "utime.h"};
  std::vector<std::string> paths;
  for (const char* name : kHeaders) paths.push_back(std::string("/usr/include/") + name);
  paths.push_back(SORVIK_SOURCE_DIR "/tests/match/fixtures/unicode_text.txt");
  std::vector<std::string> texts;
  for (const std::string& path : paths) {
    // Binary mode keeps the bytes exactly as stored, with no newline translation.
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    std::stringstream bytes;
    bytes << in.rdbuf();
    texts.push_back(bytes.str());
  }
  return texts;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  // getline drops each '\n', and a final newline adds no empty last line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every driver's answer on every text, and on each line of a few texts as
// a window.
std::string answers(DriverPattern& p, const std::vector<std::string>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    // Each driver adds one letter, capitalised on a match, then the first span's start and end.
    // The span is added even when nothing was found.
    out += p.lines(text) ? 'L' : 'l';
    out += p.whole(text) ? 'W' : 'w';
    out += p.test(text) ? 'T' : 't';
    const MatchRange first = p.next(text, 0);
    out += std::to_string(first.start) + "," + std::to_string(first.end) + ";";
    // Only texts at indices 0, 5, 10, … also get one whole-window answer per line, which keeps the
    // string short.
    if (i % 5 != 0) continue;
    for (const std::string& line : linesOf(text)) out += p.whole(line) ? '1' : '0';
  }
  return out;
}

struct Omission {
  const char* name;
  EngineOmissions omit;
};

std::vector<Omission> omissions() {
  EngineOmissions no_full;
  no_full.full_dfa = true;
  // Starts from no_full and also drops the lazy and code-point DFAs, so no DFA of any kind is
  // left.
  EngineOmissions no_dfa = no_full;
  no_dfa.lazy_dfa = true;
  no_dfa.code_point_dfa = true;
  EngineOmissions no_code_points;
  no_code_points.code_point_dfa = true;
  EngineOmissions no_bit_sliced;
  no_bit_sliced.bit_sliced = true;
  EngineOmissions no_shuffle;
  no_shuffle.shuffle_dfa = true;
  EngineOmissions no_filter;
  no_filter.shuffle_filter = true;
  return {{"no full DFA", no_full},         {"no DFA", no_dfa},
          {"no code-point DFA", no_code_points}, {"no bit-sliced program", no_bit_sliced},
          {"no shuffle DFA", no_shuffle},   {"no shuffle filter", no_filter}};
}

TEST(AutomatonLadder, AnswersDoNotDependOnTheAutomata) {
  const std::vector<std::string> texts = fixtureTexts();
  ASSERT_GT(texts.size(), 10u);
  // The first patterns of this seed already meet every optional engine.
  PatternMaker maker(4321, std::vector<std::string>{"#define", "int", "_", "[A-Z]+", "\\w+", "\\s", "\\(", "char",
                                                    ";", "^", "$", "\\b", "é", "ß", ".", "[0-9]", "x", "[^ ]", "\\p{L}", "[α-ω]", "\\d+"});
  int with_dfa = 0, bit_sliced = 0, shuffle = 0, filter = 0;
  const std::size_t count = testing::caseCount(4, 40);
  for (std::size_t n = 0; n < count; ++n) {
    const std::string text = maker.make(2);
    for (const char* options : {"", "i", "u", "w", "iu"}) {
      // `may_fail` is set, so a pattern that does not compile under this option set is skipped
      // without a failure.
      std::unique_ptr<DriverPattern> all = driverPattern(text, options, {}, true);
      if (!all) continue;
      const CompiledRegex* regex = all->pattern.regex.get();
      // These tallies are checked below to make sure each optional engine was actually built and
      // then left out.
      with_dfa += regex != nullptr && (regex->full_dfa || regex->lazy_program);
      bit_sliced += regex != nullptr && regex->engines.bit_sliced;
      shuffle += regex != nullptr && regex->engines.shuffle;
      filter += regex != nullptr && regex->engines.filter;
      const std::string expected = answers(*all, texts);
      for (const Omission& o : omissions()) {
        // Compiled without `may_fail`, so a failure here is recorded, and a null ends the whole
        // test.
        std::unique_ptr<DriverPattern> fewer = driverPattern(text, options, o.omit);
        if (!fewer) return;
        EXPECT_EQ(answers(*fewer, texts), expected) << "/" << text << "/" << options << ", " << o.name;
      }
    }
  }
  // Five option sets a pattern: at least half the compiles have an automaton.
  EXPECT_GT(with_dfa, static_cast<int>(count * 5 / 2));
  EXPECT_GT(bit_sliced, 0);
  EXPECT_GT(shuffle, 0);
  EXPECT_GT(filter, 0);
}

// The ids of the patterns of a set that match each text and each line of
// a few texts.
std::vector<std::uint32_t> attributed(const std::vector<std::string>& patterns, const EngineOmissions& omit,
                                      const std::vector<std::string>& texts) {
  const std::vector<PatternSpec> specs = testing::specsOf(patterns);
  Result<Muster> muster = buildMuster(specs, omit);
  EXPECT_TRUE(muster);
  if (!muster) return {};
  Result<MusterScratch> scratch = makeMusterScratch(*muster);
  EXPECT_TRUE(scratch);
  if (!scratch) return {};
  std::vector<std::uint32_t> ids;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The separator pushed after each call marks where that text's ids end. Without it, a shift of
    // ids from one text to the next would go unseen.
    EXPECT_EQ(attributePatterns(*muster, dfaBytes(texts[i]), *scratch, ids), Error::None);
    ids.push_back(0xFFFFFFFF);
    if (i % 5 != 0) continue;
    for (const std::string& line : linesOf(texts[i])) {
      EXPECT_EQ(attributePatterns(*muster, dfaBytes(line), *scratch, ids), Error::None);
      ids.push_back(0xFFFFFFFF);
    }
  }
  return ids;
}

TEST(AutomatonLadder, AttributionDoesNotDependOnTheAutomata) {
  const std::vector<std::string> texts = fixtureTexts();
  PatternMaker maker(9090, std::vector<std::string>{"#define", "int", "_", "[A-Z]+", "\\w+", "\\s", "\\(", "char",
                                                    ";", "^", "$", "\\b", "é", ".", "[0-9]", "x", "[^ ]"});
  std::vector<std::string> patterns;
  // Only patterns that compile with no options are kept, until there are twelve.
  while (patterns.size() < 12) {
    std::string text = maker.make(2);
    if (driverPattern(text, "", {}, true)) patterns.push_back(std::move(text));
  }
  const std::vector<std::uint32_t> expected = attributed(patterns, {}, texts);
  // Each omission is built as a whole new set, and its ids must equal those of the full set
  // exactly, order included.
  for (const Omission& o : omissions()) EXPECT_EQ(attributed(patterns, o.omit, texts), expected) << o.name;
}

// Unicode patterns with code-point classes get their full DFA from code
// points, with or without the byte exploration, and it answers as the NFA
// on valid and broken UTF-8.
TEST(AutomatonLadder, CodePointDfaAnswersAsTheNfa) {
  const char* const kPatterns[] = {"\\p{Greek}+", "[^a]x", "\\w+\\d", "[α-ω]{2,5}", "^\\p{Lu}\\p{Ll}+$", "\\p{Han}|\\d"};
  // Valid UTF-8 in several scripts is mixed with truncated and invalid byte sequences.
  const std::string kTexts[] = {"", "αβγ", "Straße 7", "ax bx éx", "Ωmega", "漢字", "x\xCE", "\xBF\xCE\xB1\xCE\xB2",
                                "\xC0\xAF" "1", "\xED\xA0\x80x", "Άλφα\nβήτα γάμμα", "Ab\nCd\nÉté"};
  for (const char* text : kPatterns) {
    EngineOmissions omit;
    // Only the explored full DFA is left out, so the non-null check below proves the code-point
    // route built one.
    omit.full_dfa = true;
    std::unique_ptr<DfaPattern> pattern = dfaPattern(text, true, omit);
    ASSERT_NE(pattern, nullptr);
    ASSERT_NE(pattern->regex->full_dfa, nullptr) << text;
    // Leaving out the code-point route as well must leave no full DFA at all.
    EXPECT_EQ(dfaPattern(text, true, withoutFullDfa())->regex->full_dfa, nullptr) << text;
    for (const std::string& t : kTexts) {
      // The full-DFA scan must match the NFA run line by line, and isMatch must match the NFA run
      // on the whole text as one window.
      EXPECT_EQ(fullDfaScan(*pattern->regex->full_dfa, dfaBytes(t)), pattern->nfaLines(t)) << text << " on " << t;
      EXPECT_EQ(fullDfaIsMatch(*pattern->regex->full_dfa, dfaBytes(t)), pattern->nfaWindow(t)) << text << " on " << t;
    }
  }
}

}  // namespace
}  // namespace sorvik
