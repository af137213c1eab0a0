// The full DFA of an instruction program by exploring its powerset states
// to completion, given up when the automaton or the work grows too large;
// such patterns run on the lazy DFA instead.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/result.h"
#include "regex/dfa/full_dfa.h"
#include "regex/nfa/byte_classes.h"
#include "regex/nfa/instruction_program.h"

namespace sorvik {

struct ExplorationLimits {
  std::uint32_t max_states = 4096;
  std::uint64_t max_closures = 750000;  // ignored when lifted
  bool lift_closure_cap = false;
  // Instructions entered plus the words of bitsets and keys touched:
  // closures of a program near its size cap cost millions each, so
  // counting closures alone lets a compile run for minutes. About a tenth
  // of a second, and since every new state is paid for in words, the
  // stored keys stay within a few tens of megabytes.
  std::uint64_t max_work = 24'000'000;
};

enum class ExplorationOutcome : std::uint8_t { Built, TooManyStates, TooMuchWork };

struct ExploredDfa {
  ExplorationOutcome outcome = ExplorationOutcome::Built;
  std::optional<FullDfa> dfa;  // set when built
  std::uint32_t states = 0;    // states made before the end or the give-up
  std::uint64_t work = 0;      // in the units of ExplorationLimits::max_work
};

struct ExplorationInput {
  std::span<const NfaInstruction> instructions;
  std::uint32_t start_instruction = 0;
  ByteClassMap classes;
  bool line_anchored = false;  // matches begin only at line starts
  bool has_look = false;       // the classes must split on word bytes
  bool unicode = false;
};

// Errors: OutOfMemory only. The program must hold no buffer anchor.
Result<ExploredDfa> exploreFullDfa(const ExplorationInput& input, const ExplorationLimits& limits,
                                   std::span<const std::uint16_t, 256> frequency);

}  // namespace sorvik
