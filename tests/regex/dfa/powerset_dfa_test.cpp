/*
 * Tests the powerset construction that turns a code-point NFA into a code-point DFA. Hand-made
 * NFAs drive epsilonClosure and internStateSet through a PowersetBuilder. These check which
 * assertions a closure follows, that each set of step states gets one id, and that the state count
 * and key memory stop at their limits. Built patterns then check the start states, the end table
 * that alone lets `$` hold, and the work budget.
 */
#include "regex/dfa/powerset_dfa.h"

#include <gtest/gtest.h>

#include <vector>

#include "regex/node_test_support.h"

namespace sorvik {
namespace {

NfaState state(NfaStateKind kind, std::uint32_t next = 0, std::uint32_t second = 0) {
  // The fields go in order next, second, kind, with the kind stored as a byte.
  return {next, second, static_cast<std::uint8_t>(kind)};
}

// The closure of `seed` as (steps word 0, matched).
std::pair<std::uint64_t, bool> closureOf(PowersetBuilder& builder, std::uint32_t seed, bool line_start,
                                         bool line_end) {
  builder.clearClosure();
  builder.push(seed);
  // epsilonClosure reports whether Match was reached. steps holds one bit for each step state the
  // closure reached, 64 states per word.
  const bool matched = epsilonClosure(builder, line_start, line_end);
  return {builder.steps[0], matched};
}

TEST(PowersetDfa, ClosureFollowsOnlyTheAllowedAssertions) {
  // 0 match; 1 ^ -> 0; 2 $ -> 0; 3 split(1, 2); 4 split(5, 5); 5 step -> 0; 6 split(3, 4)
  const std::vector<NfaState> nfa = {
      state(NfaStateKind::Match),         state(NfaStateKind::LineStart, 0), state(NfaStateKind::LineEnd, 0),
      state(NfaStateKind::Split, 1, 2),   state(NfaStateKind::Split, 5, 5),  state(NfaStateKind::ClassStep, 0, 0),
      state(NfaStateKind::Split, 3, 4)};
  PowersetBuilder builder(nfa, 1);
  // From 6 the closure always reaches step state 5. It reaches Match only through state 1 (^) at a
  // line start or state 2 ($) at a line end, and the assertion states add no bits.
  EXPECT_EQ(closureOf(builder, 6, false, false), std::pair(std::uint64_t{1} << 5, false));
  EXPECT_EQ(closureOf(builder, 6, true, false), std::pair(std::uint64_t{1} << 5, true));
  EXPECT_EQ(closureOf(builder, 6, false, true), std::pair(std::uint64_t{1} << 5, true));
  // A split with one target twice pushes it once.
  builder.clearClosure();
  builder.push(4);
  const std::uint64_t before = builder.work;
  epsilonClosure(builder, false, false);
  // State 4 and one visit of state 5 make two units of work.
  EXPECT_EQ(builder.work - before, 2u);
}

TEST(PowersetDfa, InternsEachSetOnce) {
  const std::vector<NfaState> nfa = {state(NfaStateKind::Match), state(NfaStateKind::ClassStep, 0, 0)};
  PowersetBuilder builder(nfa, 3);
  builder.clearClosure();
  // A set with no step states is the dead state, and the builder records its id.
  const InternedState dead = *internStateSet(builder, false);
  EXPECT_TRUE(dead.is_new);
  EXPECT_EQ(builder.dead_state, dead.id);
  // Bit 1 is state 1, the class step.
  builder.steps[0] = 2;
  const InternedState stepping = *internStateSet(builder, false);
  const InternedState accepting = *internStateSet(builder, true);
  EXPECT_NE(stepping.id, accepting.id);  // same steps, another accept flag
  builder.clearClosure();
  const InternedState again = *internStateSet(builder, false);
  EXPECT_FALSE(again.is_new);
  EXPECT_EQ(again.id, dead.id);
  EXPECT_EQ(builder.state_count, 3u);
  // Three ids times the width 3 given to the builder make nine entries in each table.
  EXPECT_EQ(builder.transitions.size(), 9u);
  EXPECT_EQ(builder.line_end_transitions.size(), 9u);
}

TEST(PowersetDfa, InternsUpToTheStateLimit) {
  std::vector<NfaState> nfa(kMaxDfaStates + 1, state(NfaStateKind::ClassStep, 0, 0));
  PowersetBuilder builder(nfa, 1);
  auto internSingle = [&](std::uint32_t s) {
    builder.clearClosure();
    // Each s sets one bit, in word s / 64, so every call asks for a new set.
    builder.steps[s / 64] |= std::uint64_t{1} << (s % 64);
    return internStateSet(builder, false);
  };
  for (std::uint32_t s = 0; s < kMaxDfaStates; ++s) ASSERT_TRUE(internSingle(s).ok()) << s;
  Result<InternedState> past = internSingle(kMaxDfaStates);
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error(), Error::TooLarge);
  // After the refusal a known set is still found: bit 7 keeps id 7.
  Result<InternedState> known = internSingle(7);
  ASSERT_TRUE(known.ok());
  EXPECT_EQ(known->id, 7u);
}

TEST(PowersetDfa, KeysOfAWideNfaStayWithinTheirMemory) {
  // Keys of 2^14 + 1 words: 255 of them fit, the 256th does not.
  std::vector<NfaState> nfa(std::size_t{1} << 20, state(NfaStateKind::ClassStep, 0, 0));
  PowersetBuilder builder(nfa, 1);
  std::uint32_t interned = 0;
  for (std::uint32_t s = 0; s < 1000; ++s) {
    builder.clearClosure();
    // Setting word s to 1 marks state 64s, a distinct set for each s.
    builder.steps[s] = 1;
    if (!internStateSet(builder, false).ok()) break;
    ++interned;
  }
  EXPECT_EQ(interned, kMaxPowersetWords / (builder.word_count + 1));
}

struct Built {
  CodePointNfa nfa;
  CodePointDfa dfa;
};

Built built(std::string_view pattern, bool anchored) {
  ParsedPatterns patterns;
  Result<CodePointNfa> nfa = buildCodePointNfa(patterns.parse(pattern, "u"));
  EXPECT_TRUE(nfa.ok()) << pattern;
  Result<CodePointDfa> dfa = buildCodePointDfa(*nfa, anchored);
  EXPECT_TRUE(dfa.ok()) << pattern;
  return {std::move(*nfa), std::move(*dfa)};
}

TEST(PowersetDfa, StartStatesOfTheConstruction) {
  const Built anchored = built("^\\p{Greek}", true);
  // In an anchored build the mid and end states are the dead state, and the begin state gets the
  // first id.
  EXPECT_EQ(anchored.dfa.mid_state, anchored.dfa.dead_state);
  EXPECT_EQ(anchored.dfa.end_state, anchored.dfa.dead_state);
  EXPECT_EQ(anchored.dfa.begin_state, 0u);

  const Built unanchored = built("\\p{Greek}x", false);
  // An unanchored build records no dead state, so a scan never stops early on one.
  EXPECT_EQ(unanchored.dfa.dead_state, kNoDfaState);
  EXPECT_EQ(unanchored.dfa.empty_match, 0);

  // ^\p{Greek}*$ holds on the empty text, yet its begin state needs the end.
  const Built empty = built("^\\p{Greek}*$", true);
  EXPECT_EQ(empty.dfa.empty_match, 1);
  // empty_match covers the empty line, which never reads the end table from the begin state.
  EXPECT_EQ(empty.dfa.accepting[empty.dfa.begin_state], 0);
}

TEST(PowersetDfa, LineEndHoldsOnlyThroughTheEndTable) {
  const Built dollar = built("\\p{Greek}$", false);
  const CodePointDfa& dfa = dollar.dfa;
  const std::uint16_t greek = dollar.nfa.alphabet.item_of_range[1];  // the interval after 0..0x36F
  ASSERT_NE(greek, dollar.nfa.alphabet.item_of_range[0]);
  // After a Greek letter the plain table leaves `$` unmet; only nextAtEndOf reaches an accepting
  // state.
  const std::uint32_t after = dfa.nextOf(dfa.begin_state, greek);
  EXPECT_EQ(dfa.accepting[after], 0);
  EXPECT_EQ(dfa.accepting[dfa.nextAtEndOf(dfa.begin_state, greek)], 1);
}

TEST(PowersetDfa, StopsPastTheWorkBudget) {
  // Few states, but every closure walks thousands of NFA states of a wide
  // NFA: 200 copies of 2000 alternatives.
  std::string pattern = "(?:\\p{Greek}";
  for (int i = 1; i < 2000; ++i) pattern += "|\\p{Greek}";
  pattern += "){200}";
  ParsedPatterns patterns;
  Result<CodePointNfa> nfa = buildCodePointNfa(patterns.parse(pattern, "u"));
  // The NFA itself builds; only the DFA construction runs past its budget.
  ASSERT_TRUE(nfa.ok());
  Result<CodePointDfa> dfa = buildCodePointDfa(*nfa, false);
  ASSERT_FALSE(dfa.ok());
  EXPECT_EQ(dfa.error(), Error::TooLarge);
}

}  // namespace
}  // namespace sorvik
