/*
 * Builds a full DFA by exploring the powerset states of an instruction program breadth-first, then
 * hands the finished tables to assembleFullDfa. The store made by initPowersetStore owns the
 * transitions, flags and work counters. The start and word-start states are interned first; then
 * every state, class and context gets its successor, and the caps are checked after each one. When
 * a cap is passed the result carries only the outcome, state count and work, with no DFA.
 */
#include "regex/dfa/full_dfa_exploration.h"

#include <algorithm>
#include <new>

#include "regex/dfa/powerset_store.h"

namespace sorvik {
namespace {

std::vector<std::uint32_t> plainRows(const std::vector<std::int32_t>& rows) {
  return std::vector<std::uint32_t>(rows.begin(), rows.end());  // -1 becomes kNoDfaRow
}

}  // namespace

Result<ExploredDfa> exploreFullDfa(const ExplorationInput& input, const ExplorationLimits& limits,
                                   std::span<const std::uint16_t, 256> frequency) {
  try {
    Result<PowersetStore> made = initPowersetStore(input.instructions, input.start_instruction, input.line_anchored,
                                                   input.has_look, input.classes);
    if (!made) return made.error();
    PowersetStore& store = *made;
    // Room for every key the caps allow, reserved once: a new state costs
    // at least five key lengths of work, and growing the list by copying
    // megabytes of keys cost more than making them.
    const std::uint64_t key_words = store.words_per_set + 1;
    // With max_work 24,000,000 and ten words per key, the work bound allows 480,002 states. The
    // state cap therefore gives 4,098, and 40,980 key words are reserved.
    const std::uint64_t most_states =
        std::min<std::uint64_t>(limits.max_states + 2, limits.max_work / (5 * key_words) + 2);
    store.keys.reserve(most_states * key_words);
    seedPowersetClosure(store, store.start_instruction);
    const bool empty_line = powersetClosure(store, {true, true, false, false}) != 0;
    Result<InternedState> start = internStartState(store, {true, false, false, false});
    if (!start) return start.error();
    // Without look instructions the word start is the plain start.
    std::uint32_t word_start = start->id;
    if (input.has_look) {
      Result<InternedState> state = internStartState(store, {true, false, false, true});
      if (!state) return state.error();
      word_start = state->id;
    }
    ExploredDfa out;
    // The state cap is checked first, so a run over both caps reports TooManyStates.
    auto overCap = [&]() {
      if (store.state_count > limits.max_states) {
        out.outcome = ExplorationOutcome::TooManyStates;
      } else if ((!limits.lift_closure_cap && store.closures > limits.max_closures) || store.work > limits.max_work) {
        out.outcome = ExplorationOutcome::TooMuchWork;
      } else {
        return false;
      }
      out.states = store.state_count;
      out.work = store.work;
      return true;
    };
    // Ids are handed out in order of discovery, so walking them in order
    // is the breadth-first queue.
    for (std::uint32_t s = 0; s < store.state_count; ++s) {
      for (std::uint16_t c = 0; c < store.classes.count; ++c) {
        // The word context is computed only for programs with look instructions, so word_next
        // stays empty otherwise.
        for (DfaContext context : {DfaContext::Plain, DfaContext::WordNext, DfaContext::LineEnd}) {
          if (context == DfaContext::WordNext && !input.has_look) continue;
          Result<std::uint32_t> next = powersetSuccessor(store, s, c, context);
          if (!next) return next.error();
          if (overCap()) return out;
        }
      }
    }
    DfaTables tables;
    tables.next = plainRows(store.transitions);
    tables.word_next = plainRows(store.word_transitions);
    tables.next_at_end = plainRows(store.line_end_transitions);
    tables.accepting = store.accept_flags;
    FullDfaOptions options;
    options.closure_count = store.closures;
    options.start = start->id;
    options.word_start = word_start;
    options.dead = store.dead_state;
    options.empty_line_matches = empty_line;
    options.anchored = input.line_anchored;
    // Programs with look instructions never get a skip accelerator or byte tables.
    options.no_accelerator = input.has_look;
    options.unicode_words = input.has_look && input.unicode;
    out.states = store.state_count;
    out.work = store.work;
    Result<FullDfa> dfa = assembleFullDfa(input.classes, tables, options, frequency);
    if (!dfa) return dfa.error();
    out.dfa = std::move(*dfa);
    return out;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace sorvik
