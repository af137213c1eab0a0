/*
 * Picks the engine for a compiled pattern by pricing the candidates with the cost model. The
 * automaton price is always computed and kept in the dfa fields. A conclusive literal or class-run
 * engine wins outright; otherwise a shuffle DFA and then a bit-sliced program are each tried
 * against the cheapest so far, and a shuffle filter is added in front of the winner.
 */
#include "regex/vector/engine_choice.h"

namespace sorvik {

EngineRecord chooseEngine(const EngineChoiceInput& input) {
  EngineRecord record;
  // An unpriced input gets the header's defaults: Automaton engine, Full dfa_kind and the default
  // automaton cost.
  if (!input.priced) return record;
  record.dfa_kind = input.full_dfa != nullptr ? DfaKind::Full : input.lazy_program ? DfaKind::Lazy : DfaKind::None;
  // Without an accelerator skip_distance stays 0, which the automaton price treats as no skipping.
  if (input.skip != nullptr) {
    record.accelerated = 1;
    record.skip_weight = input.skip->frequencySum();
    record.skip_distance = input.skip->skipScore();
  }
  const EngineCost automaton =
      estimateEngineCost(AutomatonCostInput{record.skip_distance, record.dfa_kind, input.line_anchored});
  record.dfa_cost = automaton.cost;
  record.dfa_setup = automaton.setup;
  // The dfa figures are still recorded, but no shuffle, bit-sliced program or filter is built.
  if (input.conclusive) {
    const EngineCost literal = estimateEngineCost(LiteralCostInput{*input.conclusive});
    record.engine = EngineKind::LiteralOrClassRun;
    record.cost = literal.cost;
    record.setup = literal.setup;
    return record;
  }
  EngineCost best = automaton;
  if (input.full_dfa != nullptr && !input.omit_shuffle) {
    if (std::optional<ShuffleDfa> shuffle = buildShuffleDfaFromFull(*input.full_dfa)) {
      const EngineCost priced =
          estimateEngineCost(ShuffleCostInput{shuffle->table.size(), shuffle->row_width, shuffle->line_aware != 0});
      if (replacesCheapest(priced, best)) {
        best = priced;
        record.engine = EngineKind::ShuffleDfa;
        record.shuffle = std::make_unique<ShuffleDfa>(std::move(*shuffle));
      }
    }
  }
  if (input.root != nullptr && !input.omit_bit_sliced) {
    auto program = std::make_unique<BitSlicedProgram>(compileBitSliced(input.root, input.bit_sliced_options));
    // Any other status drops the program when the pointer leaves scope.
    if (program->status == BitSlicedStatus::Built) {
      const EngineCost priced = estimateEngineCost(BitSlicedCostInput{program->size, program->step_count});
      if (replacesCheapest(priced, best)) {
        best = priced;
        record.engine = EngineKind::BitSliced;
        // A bit-sliced winner discards the shuffle kept before, so at most one of the two is held.
        record.shuffle.reset();
        record.bit_sliced = std::move(program);
      }
    }
  }
  record.cost = best.cost;
  record.setup = best.setup;
  if (input.full_dfa != nullptr && !input.omit_filter) {
    // The filter is built against the winner's cost.
    if (std::optional<ShuffleFilter> filter = buildShuffleFilter(*input.full_dfa, record.cost)) {
      record.filter = std::make_unique<ShuffleFilter>(*filter);
      record.has_filter = 1;
    }
  }
  return record;
}

}  // namespace sorvik
