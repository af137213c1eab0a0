// The code-point DFA: the powerset construction over the class NFA, one
// symbol per alphabet item. A state is the set of class-step states the
// NFA can be in plus whether a match has been seen; split, anchor and match
// states are consumed by the closure and never part of it.
//
// How the DFA reads a text (the byte expansion keeps this meaning): an
// empty text matches when `empty_match` is set; otherwise start in
// `begin_state`, feed every code point but the last through `next` and
// the last through `next_at_end`; the text matches when any state entered
// is accepting. Unless the pattern is anchored, every successor also holds
// a fresh start, so a match may begin anywhere.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/result.h"
#include "regex/dfa/code_point_alphabet.h"
#include "regex/dfa/dfa_state.h"
#include "regex/nfa/class_nfa.h"

namespace sorvik {

inline constexpr std::uint32_t kMaxDfaStates = 4096;
// The cap on states does not bound the work: every closure may walk every
// NFA state and every interned key is as wide as the NFA. This bounds the
// sum of closure pops, bitset words cleared or hashed and row entries,
// which keeps one build well under a second and its tables small.
inline constexpr std::uint64_t kPowersetWorkBudget = std::uint64_t{1} << 26;
// And memory: the stored keys and each transition table stay within 32 MiB
// (a key is as wide as the NFA, a row as wide as the alphabet).
inline constexpr std::size_t kMaxPowersetWords = std::size_t{1} << 22;
inline constexpr std::size_t kMaxPowersetEntries = std::size_t{1} << 23;

struct PowersetBuilder {
  explicit PowersetBuilder(std::span<const NfaState> nfa_states, std::uint16_t classes);

  std::span<const NfaState> nfa;
  std::size_t word_count = 0;
  // Every state's key (word_count step words and the accept word), flat.
  std::vector<std::uint64_t> state_keys;
  std::unordered_multimap<std::uint64_t, std::uint32_t> state_sets;  // key hash to id
  std::vector<std::uint8_t> accept_flags;
  std::vector<std::uint32_t> transitions;           // class_count per state
  std::vector<std::uint32_t> line_end_transitions;  // same shape
  std::vector<std::uint64_t> visited;
  std::vector<std::uint64_t> steps;
  std::vector<std::uint32_t> stack;
  std::vector<std::uint64_t> key_buffer;
  std::uint32_t state_count = 0;
  std::uint32_t dead_state = kNoDfaState;
  std::uint16_t class_count = 0;
  std::uint64_t work = 0;  // against kPowersetWorkBudget

  // Starts a closure: clears visited, steps and the stack.
  void clearClosure();
  void push(std::uint32_t state);
  std::span<const std::uint64_t> key(std::uint32_t state) const {
    return {state_keys.data() + std::size_t{state} * (word_count + 1), word_count + 1};
  }
};

// Runs the closure of what is pushed; true when a match state is reached.
// `visited` and `steps` keep their bits for the caller.
bool epsilonClosure(PowersetBuilder& builder, bool allow_line_start, bool allow_line_end);

// The id of the set in `steps` with `accepting`, interned on first sight
// with rows of zeros. A known set is found even when the table is full;
// TooLarge for a 4097th distinct set or past the memory bounds.
Result<InternedState> internStateSet(PowersetBuilder& builder, bool accepting);

struct CodePointDfa {
  std::vector<std::uint32_t> next;         // state_count × item_count
  std::vector<std::uint32_t> next_at_end;  // same shape
  std::vector<std::uint8_t> accepting;
  std::uint32_t state_count = 0;
  std::uint32_t begin_state = 0;  // at the start of the text
  std::uint32_t mid_state = 0;    // a fresh start inside the text
  std::uint32_t end_state = 0;    // a fresh start with no code point left
  std::uint32_t dead_state = kNoDfaState;
  std::uint16_t item_count = 0;
  std::uint8_t empty_match = 0;

  std::uint32_t nextOf(std::uint32_t state, std::uint16_t item) const {
    return next[std::size_t{state} * item_count + item];
  }
  std::uint32_t nextAtEndOf(std::uint32_t state, std::uint16_t item) const {
    return next_at_end[std::size_t{state} * item_count + item];
  }
};

// The minimised code-point DFA of the NFA. `anchored`: every match begins
// at the start of the text, so nothing restarts. TooLarge at a 4097th
// state or past the work budget; OutOfMemory.
Result<CodePointDfa> buildCodePointDfa(const CodePointNfa& nfa, bool anchored);

}  // namespace sorvik
