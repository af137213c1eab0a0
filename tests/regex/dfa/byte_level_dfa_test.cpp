/*
 * Checks how internBytePairState numbers (trie node, code-point state) pairs. PairFixture fills a
 * CodePointDfa, a ByteTrie and a BytePairStates store by hand, so the tests reach the store
 * without building a pattern. The first test checks that each pair is numbered once on first use
 * and that pairs at the dead state share one number. The second checks that the count stops at
 * kMaxByteStates without losing earlier numbers.
 */
#include "regex/dfa/byte_level_dfa.h"

#include <gtest/gtest.h>

#include <vector>

namespace sorvik {
namespace {

// A store over `states` code-point states and `nodes` trie nodes whose
// pairs are all kept apart; the root is the last node.
struct PairFixture {
  PairFixture(std::uint32_t states, std::uint32_t nodes, std::uint32_t mid, std::uint32_t dead) {
    dfa.state_count = states;
    dfa.accepting.assign(states, 0);
    // State 0 is the only accepting code-point state.
    dfa.accepting[0] = 1;
    dfa.mid_state = mid;
    dfa.dead_state = dead;
    trie.nodes.assign(nodes, 0);
    trie.root_node = nodes - 1;
    PositionMap& map = store.position_map;
    map.stride = states;
    for (std::uint32_t node = 0; node < nodes; ++node) {
      map.node_row.push_back(0);
      // Each node gets a block of `states` slots, and slot_offset steps by one inside it, so
      // slot_count covers every pair exactly once.
      map.node_base.push_back(node * states);
    }
    for (std::uint32_t s = 0; s < states; ++s) {
      map.representative.push_back(s);
      map.slot_offset.push_back(s);
    }
    map.slot_count = states * nodes;
    store.trie = &trie;
    store.cp_dfa = &dfa;
    // Every slot starts unnumbered.
    store.pair_ids.assign(map.slot_count, kNoDfaState);
    store.row_width = 3;
  }

  CodePointDfa dfa;
  ByteTrie trie;
  BytePairStates store;
};

TEST(BytePairStates, NumbersPairsOnFirstUse) {
  PairFixture f(3, 2, 2, 2);
  // The arguments are node, then state: node 1 is the root here and state 0 the accepting one.
  const BytePairState root_accepting = *internBytePairState(f.store, 1, 0);
  const BytePairState inner = *internBytePairState(f.store, 0, 0);
  EXPECT_TRUE(root_accepting.is_new);
  EXPECT_NE(root_accepting.id, inner.id);
  EXPECT_EQ(f.store.pair_accept, (std::vector<std::uint8_t>{1, 0}));  // accepting only between characters
  EXPECT_FALSE(internBytePairState(f.store, 0, 0)->is_new);
  // The dead fresh start is one state wherever it is met.
  EXPECT_EQ(internBytePairState(f.store, 0, 2)->id, internBytePairState(f.store, 1, 2)->id);
  // Three numbers have been handed out, each queued once. With row_width 3 that gives nine
  // transitions, none of them filled yet.
  EXPECT_EQ(f.store.work_list.size(), 3u);
  EXPECT_EQ(f.store.pair_transitions, std::vector<std::uint32_t>(9, kNoDfaState));
}

TEST(BytePairStates, AllowsUpToTheByteStateLimit) {
  PairFixture f(kMaxByteStates + 1, 1, 0, kNoDfaState);
  for (std::uint32_t s = 0; s < kMaxByteStates; ++s) ASSERT_TRUE(internBytePairState(f.store, 0, s).ok()) << s;
  EXPECT_EQ(internBytePairState(f.store, 0, kMaxByteStates).error(), Error::TooLarge);
  // The refused pair leaves earlier numbers in place: state 9 still has number 9.
  EXPECT_EQ(internBytePairState(f.store, 0, 9)->id, 9u);
}

}  // namespace
}  // namespace sorvik
