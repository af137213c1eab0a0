// The powerset construction over an instruction program, shared by the
// compile-time exploration that builds full DFAs and the lazy DFA that
// makes states while it scans. A state is the set of byte_set instructions
// live at a position between two bytes, plus the match bits reached there;
// line and word assertions are settled when a state is made, from the
// context of its transition, so no state carries a pending assertion.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/result.h"
#include "regex/dfa/dfa_state.h"
#include "regex/nfa/byte_classes.h"
#include "regex/nfa/instruction_program.h"

namespace sorvik {

// The table a transition is taken from.
enum class DfaContext : std::uint8_t {
  Plain = 0,    // more of the line follows and the next byte is no word byte
  WordNext = 1,  // the next byte is a word byte (word-aware programs only)
  LineEnd = 2,   // the byte is the last of its line or window
};

struct PowersetStore {
  std::span<const NfaInstruction> instructions;
  std::size_t words_per_set = 0;

  // The closure under way: byte_set instructions reached, instructions
  // entered, and the pending stack.
  std::vector<std::uint64_t> steps;
  std::vector<std::uint64_t> visited;
  std::vector<std::uint32_t> stack;
  std::size_t stack_length = 0;
  std::vector<std::uint64_t> key_buffer;

  // Per match instruction its bit number; empty with fewer than two.
  std::vector<std::uint8_t> match_index;

  // The states: words_per_set + 1 key words each (steps, then match bits),
  // an open-addressed table of id + 1 (0 = free slot), and per state its
  // acceptance and three transition rows of class_count entries (-1 = not
  // made yet).
  std::vector<std::uint64_t> keys;
  std::vector<std::uint32_t> slots;
  std::vector<std::uint8_t> accept_flags;
  std::vector<std::int32_t> transitions;
  std::vector<std::int32_t> word_transitions;
  std::vector<std::int32_t> line_end_transitions;

  // The start's closure at a position inside a line, by 4 × line end +
  // 2 × word before + word after, ORed into every successor so that a
  // match may begin anywhere; empty when matches begin only at line starts.
  std::vector<std::uint64_t> restart_steps;
  std::array<std::uint64_t, 8> restart_match{};
  // The successor when no instruction of a state takes the byte: the
  // restart closure alone (the dead state without restarts), by the same
  // slot; kNoDfaState until first made. Most classes of most states lead
  // there, so it spares most closures.
  std::array<std::uint32_t, 8> seedless_state{kNoDfaState, kNoDfaState, kNoDfaState, kNoDfaState,
                                              kNoDfaState, kNoDfaState, kNoDfaState, kNoDfaState};

  // Successors already made from `memo_source`: many classes of one state
  // seed the same instructions, and then lead to the same state.
  struct SeedMemo {
    std::uint32_t slot = 0;
    std::uint32_t target = 0;
    std::vector<std::uint32_t> seeds;
  };
  std::uint32_t memo_source = kNoDfaState;
  std::vector<SeedMemo> memo;

  std::uint32_t start_instruction = 0;
  std::uint32_t state_count = 0;
  std::uint32_t dead_state = kNoDfaState;  // no steps and no match bits
  ByteClassMap classes;
  bool stop_at_dead_state = false;
  bool word_aware = false;

  // Work done, for the exploration's caps: closures computed, and
  // instructions entered plus the words of bitsets and keys cleared,
  // scanned, copied or hashed.
  std::uint64_t closures = 0;
  std::uint64_t work = 0;
};

// A store with no state. `stop_at_dead_state`: matches begin only at line
// starts, so no restart closures are made. OutOfMemory when the bitsets do
// not fit.
Result<PowersetStore> initPowersetStore(std::span<const NfaInstruction> instructions, std::uint32_t start_instruction,
                                        bool stop_at_dead_state, bool word_aware, const ByteClassMap& classes);

// Clears the closure under way and seeds it with `instruction`.
void seedPowersetClosure(PowersetStore& store, std::uint32_t instruction);

struct ClosureFlags {
  bool line_start = false;
  bool line_end = false;
  bool word_before = false;
  bool word_after = false;
};

// Runs the closure of what was seeded, last in first out; a split's second
// target is explored first. Returns the match bits reached.
std::uint64_t powersetClosure(PowersetStore& store, const ClosureFlags& flags);

// The state of the set now in `steps` with `match_bits`, made when new.
Result<InternedState> internPowersetState(PowersetStore& store, std::uint64_t match_bits);

// The closure of the start instruction under `flags`, interned.
Result<InternedState> internStartState(PowersetStore& store, const ClosureFlags& flags);

// Makes the successor of `state` on class `cls` in `context`, writes it
// into that context's table and returns it.
Result<std::uint32_t> powersetSuccessor(PowersetStore& store, std::uint32_t state, std::uint16_t cls, DfaContext context);

// The table of a context.
inline std::vector<std::int32_t>& powersetTable(PowersetStore& store, DfaContext context) {
  return context == DfaContext::Plain      ? store.transitions
         : context == DfaContext::WordNext ? store.word_transitions
                                           : store.line_end_transitions;
}

// Bytes the store holds: the capacity of every list and bitset.
std::uint64_t powersetStoreUsage(const PowersetStore& store);

}  // namespace sorvik
