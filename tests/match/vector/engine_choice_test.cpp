/*
 * Checks how compiling a pattern records its engine choice. The first test pins the chosen engine
 * and cost for a few patterns, with the bit-sliced engine optionally left out. The second checks
 * that the record's fields agree with each other across varied patterns. The third checks the
 * record `chooseEngine` builds when pricing is off. The last checks that the shuffle DFA built
 * from a pattern's full DFA answers random buffers as the NFA does, and that leaving it out
 * changes nothing but the engine. Each test compiles through `dfaPattern` with an
 * `EngineOmissions` and reads `p->regex->engines`.
 */
#include "regex/vector/engine_choice.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "match/dfa_test_support.h"
#include "match/vector/shuffle_scan.h"

namespace sorvik {
namespace {

// One expected choice: the pattern, the engine and cost its record must hold, and whether the
// bit-sliced engine is left out; rows that don't set the flag keep every engine.
struct ChoiceCase {
  const char* pattern;
  EngineKind engine;
  std::uint32_t cost;
  bool without_bit_sliced = false;
};

TEST(EngineChoice, CheapestEngineRecorded) {
  const ChoiceCase kCases[] = {
      {"needle", EngineKind::LiteralOrClassRun, 740},
      {"needle|thread", EngineKind::LiteralOrClassRun, 6090},
      {"[a-z][0-9][a-z]", EngineKind::ShuffleDfa, 8480},
      // End rows price the shuffle DFA above the full DFA.
      {"[a-z]+[0-9]$", EngineKind::Automaton, 19240, true},
      // A bit-sliced program of size 1,592 beats both.
      {"[a-z]+[0-9]$", EngineKind::BitSliced, 13245},
  };
  for (const ChoiceCase& c : kCases) {
    // Only the bit-sliced engine can be left out here, so the same pattern can be checked both
    // with and without it.
    EngineOmissions omit;
    omit.bit_sliced = c.without_bit_sliced;
    std::unique_ptr<DfaPattern> p = dfaPattern(c.pattern, false, omit);
    ASSERT_TRUE(p) << c.pattern;
    const EngineRecord& e = p->regex->engines;
    EXPECT_EQ(e.engine, c.engine) << c.pattern;
    EXPECT_EQ(e.cost, c.cost) << c.pattern;
    // A candidate's built object is kept only if that candidate won: the shuffle and bit-sliced
    // pointers are non-null exactly for their own engine kind.
    EXPECT_EQ(e.shuffle != nullptr, c.engine == EngineKind::ShuffleDfa) << c.pattern;
    EXPECT_EQ(e.bit_sliced != nullptr, c.engine == EngineKind::BitSliced) << c.pattern;
  }
}

// Varied shapes (anchors, word boundaries, counted repeats, alternations) so the consistency
// checks below meet many different choices.
TEST(EngineChoice, RecordHoldsTogether) {
  const char* const kPatterns[] = {"a[0-9]+b", "(ab|cd)+e", "[a-z]{20}x", "Q[0-9]+Z", "x*y", "^abc[0-9]",
                                   "[A-Z]{4}[0-9]{5}", "\\bword\\b", "(a|b)*abb(a|b){12}"};
  for (const char* pattern : kPatterns) {
    std::unique_ptr<DfaPattern> p = dfaPattern(pattern, false, {});
    ASSERT_TRUE(p) << pattern;
    const EngineRecord& e = p->regex->engines;
    // The chosen cost is never above the DFA's own cost, and each flag matches its pointer; the
    // accelerated flag is set exactly when a skip distance or weight is nonzero.
    EXPECT_LE(e.cost, e.dfa_cost) << pattern;
    EXPECT_EQ(e.has_filter != 0, e.filter != nullptr) << pattern;
    EXPECT_EQ(e.dfa_kind == DfaKind::Full, p->regex->full_dfa != nullptr) << pattern;
    EXPECT_EQ(e.accelerated != 0, e.skip_distance != 0 || e.skip_weight != 0) << pattern;
    if (e.filter) {
      // An attached filter carries the cost of the engine it guards.
      EXPECT_EQ(e.filter->engine_cost, e.cost) << pattern;
    }
  }
}

TEST(EngineChoice, DefaultRecordWithoutPricing) {
  EngineChoiceInput input;
  // With pricing off, `chooseEngine` falls back to the full-DFA automaton, gives both costs the
  // same figure and attaches no shuffle or filter.
  input.priced = false;
  const EngineRecord e = chooseEngine(input);
  EXPECT_EQ(e.cost, 19240u);
  EXPECT_EQ(e.dfa_cost, 19240u);
  EXPECT_EQ(e.engine, EngineKind::Automaton);
  EXPECT_EQ(e.dfa_kind, DfaKind::Full);
  EXPECT_FALSE(e.shuffle);
  EXPECT_FALSE(e.filter);
}

// The shuffle DFA of a compiled pattern, chosen or not, answers every
// buffer as the NFA does line by line; leaving it out changes only the
// recorded engine.
TEST(EngineChoice, ShuffleDfaAgreesWithTheNfa) {
  const char* const kPatterns[] = {"[a-z][0-9][a-z]", "[a-z]+[0-9]$", "ab*c|d", "x[yz]?[0-9]", "[0-9]+\\.[0-9]"};
  std::mt19937 rng(5);
  EngineOmissions without;
  without.shuffle_dfa = true;
  for (const char* pattern : kPatterns) {
    std::unique_ptr<DfaPattern> p = dfaPattern(pattern, false, {});
    std::unique_ptr<DfaPattern> plain = dfaPattern(pattern, false, without);
    ASSERT_TRUE(p && plain) << pattern;
    ASSERT_TRUE(p->regex->full_dfa) << pattern;
    // Built straight from the full DFA, so the shuffle DFA is checked even for patterns where
    // another engine wins.
    const std::optional<ShuffleDfa> shuffle = buildShuffleDfaFromFull(*p->regex->full_dfa);
    ASSERT_TRUE(shuffle) << pattern;
    EXPECT_NE(plain->regex->engines.engine, EngineKind::ShuffleDfa) << pattern;
    EXPECT_FALSE(plain->regex->engines.shuffle) << pattern;
    // Leaving the shuffle DFA out must not change the DFA's own cost.
    EXPECT_EQ(plain->regex->engines.dfa_cost, p->regex->engines.dfa_cost) << pattern;
    // Lengths include empty and sit on both sides of 32, 128 and 256 bytes.
    for (std::size_t length : {0, 1, 5, 32, 33, 100, 127, 128, 255, 256}) {
      std::string text(length, ' ');
      // Twelve characters, one of them a newline, so the texts hold many short lines.
      for (char& c : text) c = "ab1z9.cdxy \n"[rng() % 12];
      // An empty line is a leading newline or two newlines in a row; the scan leaves these to the
      // caller, which answers them from `empty_line_matches`.
      const bool empty_line = !text.empty() && (text[0] == '\n' || text.find("\n\n") != std::string::npos);
      const bool answer = shuffleDfaScan(*shuffle, dfaBytes(text)) || (shuffle->empty_line_matches && empty_line);
      EXPECT_EQ(answer, p->nfaLines(text)) << pattern << " '" << text << "'";
    }
  }
}

}  // namespace
}  // namespace sorvik
