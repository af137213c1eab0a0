// The code-point DFA expanded into a DFA over the bytes of UTF-8 text. A
// byte state pairs a node of the byte trie (how far into a character the
// scan is) with the code-point state at the start of that character. A
// byte that does not continue a valid encoding restarts matching, read
// again as the first byte of a fresh character; a text that ends inside a
// character ends as a fresh start at the end of the text.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/result.h"
#include "regex/dfa/byte_trie.h"
#include "regex/dfa/code_point_alphabet.h"
#include "regex/dfa/powerset_dfa.h"
#include "regex/nfa/byte_classes.h"

namespace sorvik {

inline constexpr std::uint32_t kMaxByteStates = 4096;
// Bounds the items of the nodes' reach sets and the code-point rows the
// pair compression compares: a trie near its cap over tens of thousands of
// items would otherwise hold gigabytes of them.
inline constexpr std::uint64_t kPositionMapWorkBudget = std::uint64_t{1} << 25;

// The byte DFA as the full-DFA assembly takes it. Read a text as the
// code-point DFA does, byte by byte: the last byte through `next_at_end`,
// the others through `next`; an empty text matches when `empty_match` is
// set. Rows of a state only ever entered through `next_at_end` are all
// kNoDfaState.
struct ByteDfa {
  ByteClassMap classes;
  std::vector<std::uint32_t> next;         // state_count rows of classes.count
  std::vector<std::uint32_t> next_at_end;  // same shape
  std::vector<std::uint8_t> accepting;
  std::uint32_t state_count = 0;
  std::uint32_t start_state = 0;
  std::uint32_t dead_state = kNoDfaState;  // once entered, nothing matches
  std::uint8_t empty_match = 0;
  std::uint8_t anchored = 0;

  std::uint32_t nextOf(std::uint32_t state, std::uint8_t byte) const {
    return next[std::size_t{state} * classes.count + classes.class_of[byte]];
  }
  std::uint32_t nextAtEndOf(std::uint32_t state, std::uint8_t byte) const {
    return next_at_end[std::size_t{state} * classes.count + classes.class_of[byte]];
  }
};

// Pairs that behave alike share one slot: at a node, code-point states
// that agree on every item reachable below it stand for each other.
struct PositionMap {
  std::vector<std::uint32_t> node_row;        // per node: its group (nodes of equal reach)
  std::vector<std::uint32_t> representative;  // per (group, state): the state standing for it
  std::vector<std::uint32_t> slot_offset;     // per (group, representative): rank in the group
  std::vector<std::uint32_t> node_base;       // per node: its first slot
  std::uint32_t slot_count = 0;
  std::uint32_t stride = 0;  // code-point states per group row

  std::uint32_t slotOf(std::uint32_t node, std::uint32_t state) const;
};

struct BytePairStates {
  const ByteTrie* trie = nullptr;
  const CodePointDfa* cp_dfa = nullptr;
  PositionMap position_map;
  std::vector<std::uint32_t> pair_ids;  // per slot; kNoDfaState until made
  std::vector<std::uint64_t> work_list;  // per byte state: (node << 32) | representative
  std::vector<std::uint32_t> pair_transitions;
  std::vector<std::uint32_t> pair_line_end_transitions;
  std::vector<std::uint8_t> pair_accept;
  std::uint16_t row_width = 0;
};

struct BytePairState {
  std::uint32_t id;
  bool is_new;
};

// The byte state of (node, state), made on first use with rows of
// kNoDfaState; accepting only at the root (between whole code points).
// TooLarge for a 4097th byte state.
Result<BytePairState> internBytePairState(BytePairStates& store, std::uint32_t node, std::uint32_t state);

// The byte DFA of the code-point DFA over the NFA's alphabet, minimised
// and with equal byte-class columns merged. TooLarge past a limit of the
// trie, the pairs or the byte states; Malformed when the items' encodings
// overlap; OutOfMemory.
Result<ByteDfa> expandDfaToBytes(const CodePointDfa& cp_dfa, const CodePointNfa& nfa, bool anchored);

}  // namespace sorvik
