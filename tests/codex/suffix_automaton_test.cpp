/*
 * Tests the byte-level suffix automaton built over a text. States carry lengths and suffix links.
 * Each state's outgoing edges form a linked list that starts at first_edges and continues through
 * edges[].next. Some states also get a 256-entry hub table, indexed from hub_of, that maps a byte
 * straight to its edge. The tests walk transitions from state 0 to check that exactly the
 * substrings are accepted, check the well-known bounds of 2n − 1 states and 3n − 4 edges, and
 * exercise direct edge insertion and deinitialisation.
 */
#include "codex/suffix_automaton.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

namespace sorvik {
namespace {

// Starts at state 0 and follows one edge per byte. A negative result from findTransition means no
// edge, so the string is not a substring; the empty string is always accepted.
bool accepts(const SuffixAutomaton& automaton, std::string_view bytes) {
  std::uint32_t state = 0;
  for (const char c : bytes) {
    const std::int64_t next = findTransition(automaton, state, static_cast<std::uint8_t>(c));
    if (next < 0) return false;
    state = static_cast<std::uint32_t>(next);
  }
  return true;
}

std::size_t chainLength(const SuffixAutomaton& automaton, std::uint32_t state) {
  std::size_t length = 0;
  // Counts the edges in the state's list; a negative index ends it.
  for (std::int32_t e = automaton.first_edges[state]; e >= 0; e = automaton.edges[e].next) ++length;
  return length;
}

// Structural invariants every built automaton must hold.
void expectWellFormed(const SuffixAutomaton& automaton, std::string_view text) {
  const std::size_t n = text.size();
  // The arrays hold 2 × max(n, 1) + 2 slots whatever the final state count; for "abcbc" that is
  // 12.
  const std::size_t slots = 2 * std::max<std::size_t>(n, 1) + 2;
  ASSERT_EQ(automaton.lengths.size(), slots);
  ASSERT_EQ(automaton.suffix_links.size(), slots);
  ASSERT_EQ(automaton.first_edges.size(), slots);
  EXPECT_EQ(automaton.text_len, n);
  EXPECT_EQ(automaton.lengths[0], 0u);
  EXPECT_EQ(automaton.suffix_links[0], -1);
  // The state bound holds only from n = 2 and the edge bound only from n = 3.
  if (n >= 2) {
    EXPECT_LE(automaton.state_count, 2 * n - 1);
  }
  if (n >= 3) {
    EXPECT_LE(automaton.edges.size(), 3 * n - 4);
  }
  for (std::uint32_t s = 0; s < automaton.state_count; ++s) {
    std::set<std::uint8_t> bytes;
    for (std::int32_t e = automaton.first_edges[s]; e >= 0; e = automaton.edges[e].next) {
      // A byte may leave a state at most once, and every target must be an existing state.
      EXPECT_TRUE(bytes.insert(automaton.edges[e].byte).second) << "state " << s;
      EXPECT_LT(automaton.edges[e].target, automaton.state_count);
    }
    // For a state with a hub table, each byte must map to the same edge index that a chain walk
    // finds, or to the negative end marker when the byte has no edge.
    if (const std::int32_t hub = automaton.hub_of[s]; hub >= 0) {
      for (int byte = 0; byte < 256; ++byte) {
        std::int32_t e = automaton.first_edges[s];
        while (e >= 0 && automaton.edges[e].byte != byte) e = automaton.edges[e].next;
        ASSERT_EQ(automaton.hub_edges[static_cast<std::size_t>(hub) * 256 + byte], e);
      }
    }
    if (s > 0) {
      const std::int32_t link = automaton.suffix_links[s];
      ASSERT_GE(link, 0);
      // Lengths fall strictly along suffix links, so every chain of links ends.
      EXPECT_LT(automaton.lengths[link], automaton.lengths[s]);
    }
  }
}

TEST(SuffixAutomaton, EmptyTextHasOneStateWithoutEdges) {
  Result<SuffixAutomaton> built = buildSuffixAutomaton("");
  ASSERT_TRUE(built);
  expectWellFormed(*built, "");
  EXPECT_EQ(built->state_count, 1u);
  EXPECT_TRUE(built->edges.empty());
  EXPECT_TRUE(accepts(*built, ""));
  EXPECT_FALSE(accepts(*built, "a"));
}

TEST(SuffixAutomaton, AcceptsExactlyTheSubstringsWithClones) {
  Result<SuffixAutomaton> built = buildSuffixAutomaton("abcbc");
  ASSERT_TRUE(built);
  expectWellFormed(*built, "abcbc");
  for (std::string_view yes : {"bcbc", "cb", "abc", "abcbc", "c"}) EXPECT_TRUE(accepts(*built, yes)) << yes;
  for (std::string_view no : {"cc", "ba", "abcbcb", "d"}) EXPECT_FALSE(accepts(*built, no)) << no;
  // One state per byte plus the initial one, and a clone at the second b and
  // at the second c.
  EXPECT_EQ(built->state_count, 8u);
}

// Random texts against every substring (short texts) or sampled substrings
// (long ones) and against random strings checked by plain search. Small
// alphabets (NUL and 0xFF included) make many clones; wide ones make states
// with long chains, which get byte tables until their allowance runs out.
TEST(SuffixAutomaton, MatchesSubstringSearchOnRandomTexts) {
  std::mt19937 rng(1234);
  std::string wide;
  // 24 bytes spaced 11 apart, from 0 up to 253, so long texts give states many outgoing edges.
  for (int c = 0; c < 24; ++c) wide += static_cast<char>(c * 11);
  const std::string alphabets[] = {std::string("ab"), std::string("abc"),
                                   std::string("\0\xff", 2), std::string("a\0b\xff", 4), wide};
  bool saw_tables = false;
  for (int round = 0; round < 250; ++round) {
    const std::string& alphabet = alphabets[round % 5];
    // Every fifth round uses the wide alphabet and a text of up to 4000 bytes; the others stay
    // under 40 bytes.
    const bool long_text = round % 5 == 4;
    std::string text(rng() % (long_text ? 4000 : 40), 'a');
    for (char& c : text) c = alphabet[rng() % alphabet.size()];
    Result<SuffixAutomaton> built = buildSuffixAutomaton(text);
    ASSERT_TRUE(built);
    expectWellFormed(*built, text);
    saw_tables = saw_tables || !built->hub_edges.empty();
    if (long_text) {
      for (int sample = 0; sample < 500 && !text.empty(); ++sample) {
        const std::size_t at = rng() % text.size();
        // substr clamps at the end of the text, so samples near the end are shorter than asked.
        ASSERT_TRUE(accepts(*built, std::string_view(text).substr(at, 1 + rng() % 20)));
      }
    } else {
      for (std::size_t i = 0; i < text.size(); ++i)
        for (std::size_t len = 1; i + len <= text.size(); ++len)
          ASSERT_TRUE(accepts(*built, std::string_view(text).substr(i, len)));
    }
    for (int probe = 0; probe < 50; ++probe) {
      std::string word(1 + rng() % (long_text ? 4 : 8), 'a');
      for (char& c : word) c = alphabet[rng() % alphabet.size()];
      // Random words must be accepted exactly when std::string::find locates them.
      EXPECT_EQ(accepts(*built, word), text.find(word) != std::string::npos) << round;
    }
  }
  EXPECT_TRUE(saw_tables);
}

TEST(SuffixAutomaton, AddTransitionOverwritesOrPushesAtHead) {
  Result<SuffixAutomaton> built = buildSuffixAutomaton("abcbc");
  ASSERT_TRUE(built);
  SuffixAutomaton& a = *built;
  const std::size_t root_edges = chainLength(a, 0);
  const std::size_t edge_count = a.edges.size();

  // "b" already leaves the root, so adding it again changes the target in place: the chain length
  // and the edge count stay the same.
  ASSERT_EQ(addTransition(a, 0, 'b', 1), Error::None);
  EXPECT_EQ(chainLength(a, 0), root_edges);
  EXPECT_EQ(a.edges.size(), edge_count);
  EXPECT_EQ(findTransition(a, 0, 'b'), 1);

  // A byte new to the root is appended to edges and becomes the head of the root's chain.
  ASSERT_EQ(addTransition(a, 0, 'z', 2), Error::None);
  EXPECT_EQ(chainLength(a, 0), root_edges + 1);
  EXPECT_EQ(a.first_edges[0], static_cast<std::int32_t>(edge_count));
  EXPECT_EQ(a.edges[edge_count].byte, 'z');
  EXPECT_EQ(findTransition(a, 0, 'z'), 2);
}

TEST(SuffixAutomaton, LargeDegenerateTextsBuildLinearly) {
  // One repeated byte makes the longest suffix-link chain; NUL bytes must be
  // ordinary bytes.
  for (const char fill : {'a', '\0'}) {
    // 4 MiB of one byte gives n + 1 states with no clones and the longest chain of suffix links.
    const std::string text(4u << 20, fill);
    Result<SuffixAutomaton> built = buildSuffixAutomaton(text);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->state_count, text.size() + 1);
    EXPECT_TRUE(accepts(*built, std::string(1000, fill)));
    EXPECT_FALSE(accepts(*built, "b"));
    // After deinitialisation the state count is zero and the arrays are empty.
    deinitSuffixAutomaton(*built);
    EXPECT_EQ(built->state_count, 0u);
    EXPECT_TRUE(built->lengths.empty());
  }
}

}  // namespace
}  // namespace sorvik
