// Which engine answers a compiled pattern, priced by the fixed cost model
// (engine_cost.h), and the shuffle programs the choice keeps. The runtime
// dispatches on `engine` and `dfa_kind`; the figures travel with it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "regex/dfa/full_dfa.h"
#include "regex/vector/bit_sliced_compiler.h"
#include "regex/vector/engine_cost.h"
#include "regex/vector/shuffle_dfa.h"
#include "regex/vector/shuffle_filter.h"

namespace sorvik {

struct EngineRecord {
  std::unique_ptr<ShuffleFilter> filter;  // in front of the chosen engine, or none
  std::unique_ptr<ShuffleDfa> shuffle;    // kept only when it is the engine
  std::unique_ptr<BitSlicedProgram> bit_sliced;  // likewise
  std::uint32_t cost = kDefaultAutomatonCost;
  std::uint32_t setup = 0;
  std::uint32_t dfa_cost = kDefaultAutomatonCost;
  std::uint32_t dfa_setup = 0;
  std::uint16_t skip_weight = 0;    // the start accelerator's summed byte frequencies
  std::uint16_t skip_distance = 0;  // and its skip score; 0 without one
  std::uint8_t accelerated = 0;
  EngineKind engine = EngineKind::Automaton;
  DfaKind dfa_kind = DfaKind::Full;
  std::uint8_t has_filter = 0;
};

// What the choice reads of the compile. Candidates the compile does not
// build (a class-run record) are left out as absent.
struct EngineChoiceInput {
  const FullDfa* full_dfa = nullptr;
  bool lazy_program = false;
  const ByteSetFinder* skip = nullptr;  // the DFA's start accelerator, if usable
  bool line_anchored = false;
  // Off when the line-window switch is on for a program with assertions:
  // the default record, no shuffle programs.
  bool priced = true;
  std::optional<LiteralVariant> conclusive;  // a literal or class-run engine answers alone
  // The parsed tree the bit-sliced program is compiled from; none leaves
  // that program out.
  const RegexNode* root = nullptr;
  BitSlicedOptions bit_sliced_options;
  bool omit_shuffle = false;
  bool omit_filter = false;
  bool omit_bit_sliced = false;
};

// Throws std::bad_alloc only.
EngineRecord chooseEngine(const EngineChoiceInput& input);

}  // namespace sorvik
