/*
 * Builds a minimized DFA over code-point alphabet items from a code-point NFA by subset
 * construction. PowersetBuilder holds the closure scratch, the interned keys with their hash
 * index, and the growing rows. Each successor is made by clearClosure, pushing step targets,
 * epsilonClosure and internStateSet, in that order. A key is the set of class-step NFA states plus
 * one acceptance word; minimizeDfa merges equal states at the end.
 */
#include "regex/dfa/powerset_dfa.h"

#include <algorithm>
#include <new>

#include "regex/dfa/minimize_dfa.h"

namespace sorvik {
namespace {

bool hasBit(std::span<const std::uint64_t> bits, std::uint32_t i) { return (bits[i / 64] >> (i % 64)) & 1; }

// Folds each word in by xor then multiply; equal keys always hash alike, and collisions are
// settled by full comparison.
std::uint64_t hashKey(std::span<const std::uint64_t> key) {
  std::uint64_t h = 0x243F6A8885A308D3;
  for (std::uint64_t word : key) h = (h ^ word) * 0x9E3779B97F4A7C15;
  return h ^ (h >> 31);
}

// The class-step states of a stored set, in ascending NFA order.
void stepStatesOf(std::span<const std::uint64_t> key, std::size_t word_count, std::vector<std::uint32_t>& out) {
  out.clear();
  for (std::size_t w = 0; w < word_count; ++w) {
    for (std::uint64_t bits = key[w]; bits != 0; bits &= bits - 1) {
      out.push_back(static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits))));
    }
  }
}

}  // namespace

// One bit per NFA state, rounded up: 65 states take 2 words. The key buffer has one more word for
// the accepting flag.
PowersetBuilder::PowersetBuilder(std::span<const NfaState> nfa_states, std::uint16_t classes)
    : nfa(nfa_states), word_count((nfa_states.size() + 63) / 64), class_count(classes) {
  visited.assign(word_count, 0);
  steps.assign(word_count, 0);
  stack.reserve(nfa.size());
  key_buffer.assign(word_count + 1, 0);
}

void PowersetBuilder::clearClosure() {
  std::fill(visited.begin(), visited.end(), 0);
  std::fill(steps.begin(), steps.end(), 0);
  stack.clear();
  // Clearing is charged to the work budget by the words it touches.
  work += 2 * word_count + 1;
}

// Does not test visited; callers do, so a state is stacked at most once per closure.
void PowersetBuilder::push(std::uint32_t state) {
  visited[state / 64] |= std::uint64_t{1} << (state % 64);
  stack.push_back(state);
}

bool epsilonClosure(PowersetBuilder& builder, bool allow_line_start, bool allow_line_end) {
  bool matched = false;
  auto follow = [&builder](std::uint32_t state) {
    if (!hasBit(builder.visited, state)) builder.push(state);
  };
  while (!builder.stack.empty()) {
    const std::uint32_t s = builder.stack.back();
    builder.stack.pop_back();
    ++builder.work;
    const NfaState& state = builder.nfa[s];
    // Class-step states are recorded in steps and not followed; they end the closure and wait for
    // an item.
    switch (state.stateKind()) {
      case NfaStateKind::ClassStep:
        builder.steps[s / 64] |= std::uint64_t{1} << (s % 64);
        break;
      case NfaStateKind::Split:
        follow(state.next);
        follow(state.second);
        break;
      case NfaStateKind::LineStart:
        if (allow_line_start) follow(state.next);
        break;
      case NfaStateKind::LineEnd:
        if (allow_line_end) follow(state.next);
        break;
      case NfaStateKind::Match:
        matched = true;
        break;
    }
  }
  return matched;
}

Result<InternedState> internStateSet(PowersetBuilder& builder, bool accepting) {
  try {
    const std::size_t width = builder.word_count + 1;
    std::copy(builder.steps.begin(), builder.steps.end(), builder.key_buffer.begin());
    builder.key_buffer[builder.word_count] = accepting ? 1 : 0;
    const std::uint64_t hash = hashKey(builder.key_buffer);
    builder.work += width;
    // Keys sharing a hash are compared in full, so a hash collision cannot merge distinct sets.
    auto [first, last] = builder.state_sets.equal_range(hash);
    for (auto it = first; it != last; ++it) {
      if (std::ranges::equal(builder.key(it->second), builder.key_buffer)) return InternedState{it->second, false};
    }
    // The caps are checked only for a set not yet stored, so looking up an existing state never
    // fails on them.
    if (builder.state_count >= kMaxDfaStates) return Error::TooLarge;
    if (builder.state_keys.size() + width > kMaxPowersetWords ||
        builder.transitions.size() + builder.class_count > kMaxPowersetEntries) {
      return Error::TooLarge;
    }
    const std::uint32_t id = builder.state_count;
    builder.state_keys.insert(builder.state_keys.end(), builder.key_buffer.begin(), builder.key_buffer.end());
    builder.state_sets.emplace(hash, id);
    builder.accept_flags.push_back(accepting ? 1 : 0);
    builder.transitions.resize(builder.transitions.size() + builder.class_count, 0);
    builder.line_end_transitions.resize(builder.line_end_transitions.size() + builder.class_count, 0);
    builder.work += 2 * std::uint64_t{builder.class_count};
    ++builder.state_count;
    const bool no_steps = std::all_of(builder.steps.begin(), builder.steps.end(), [](std::uint64_t w) { return w == 0; });
    // The first non-accepting state with no class steps is recorded as the dead state.
    if (!accepting && no_steps && builder.dead_state == kNoDfaState) builder.dead_state = id;
    return InternedState{id, true};
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

Result<CodePointDfa> buildCodePointDfa(const CodePointNfa& nfa, bool anchored) {
  try {
    const CodePointAlphabet& alphabet = nfa.alphabet;
    const std::uint16_t items = alphabet.item_count;
    PowersetBuilder builder(nfa.states, items);
    auto closeStart = [&](bool at_start, bool at_end) {
      builder.clearClosure();
      builder.push(nfa.start_state);
      return epsilonClosure(builder, at_start, at_end);
    };
    auto intern = [&](bool accepting) -> Result<std::uint32_t> {
      Result<InternedState> state = internStateSet(builder, accepting);
      if (!state) return state.error();
      return state->id;
    };

    CodePointDfa dfa;
    dfa.item_count = items;
    // An empty text passes both line anchors at once, so empty_match tests the start closure with
    // both allowed.
    dfa.empty_match = closeStart(true, true) ? 1 : 0;
    // The begin state allows a line start but not a line end.
    Result<std::uint32_t> begin = intern(closeStart(true, false));
    if (!begin) return begin.error();
    dfa.begin_state = *begin;

    // The fresh start every successor also holds, before a further code
    // point and before the end of the text.
    std::vector<std::uint64_t> restart, restart_end;
    bool restart_accepts = false, restart_end_accepts = false;
    // Anchored: the empty, non-accepting set serves as both mid and end state.
    if (anchored) {
      builder.clearClosure();
      Result<std::uint32_t> dead = intern(false);
      if (!dead) return dead.error();
      dfa.mid_state = dfa.end_state = *dead;
    } else {
      // Unanchored: the start closure without a line start is taken once plainly and once with the
      // line end allowed. Both are kept to union into every successor, so a match may begin at
      // each code point.
      restart_accepts = closeStart(false, false);
      restart = builder.steps;
      Result<std::uint32_t> mid = intern(restart_accepts);
      if (!mid) return mid.error();
      restart_end_accepts = closeStart(false, true);
      restart_end = builder.steps;
      Result<std::uint32_t> end = intern(restart_end_accepts);
      if (!end) return end.error();
      dfa.mid_state = *mid;
      dfa.end_state = *end;
    }

    // Begin and mid are queued first; mid is skipped when it is the same state as begin.
    std::vector<std::uint32_t> queue{dfa.begin_state};
    std::vector<std::uint8_t> queued(builder.state_count, 0);
    queued[dfa.begin_state] = 1;
    if (!queued[dfa.mid_state]) {
      queued[dfa.mid_state] = 1;
      queue.push_back(dfa.mid_state);
    }
    std::vector<std::uint32_t> step_states;
    for (std::size_t q = 0; q < queue.size(); ++q) {
      const std::uint32_t s = queue[q];
      stepStatesOf(builder.key(s), builder.word_count, step_states);
      for (std::uint16_t item = 0; item < items; ++item) {
        for (int at_end = 0; at_end < 2; ++at_end) {
          builder.clearClosure();
          for (std::uint32_t t : step_states) {
            const NfaState& step = nfa.states[t];
            // A class step's second field is the alphabet class tested for the item, and next is
            // its target; visited keeps duplicates off the stack.
            if (alphabet.inClass(static_cast<std::uint16_t>(step.second), item) && !hasBit(builder.visited, step.next)) {
              builder.push(step.next);
            }
          }
          builder.work += step_states.size();
          bool accepting = epsilonClosure(builder, false, at_end != 0);
          if (!anchored) {
            const std::vector<std::uint64_t>& fresh = at_end ? restart_end : restart;
            for (std::size_t w = 0; w < builder.word_count; ++w) builder.steps[w] |= fresh[w];
            accepting = accepting || (at_end ? restart_end_accepts : restart_accepts);
          }
          Result<std::uint32_t> target = intern(accepting);
          if (!target) return target.error();
          std::vector<std::uint32_t>& row = at_end ? builder.line_end_transitions : builder.transitions;
          row[std::size_t{s} * items + item] = *target;
          // Interning may have added states, so queued is grown to cover the new ids.
          queued.resize(builder.state_count, 0);
          // Only plain successors join the queue, so a state met only as a line-end target keeps
          // its zero-filled rows.
          if (!at_end && !queued[*target]) {
            queued[*target] = 1;
            queue.push_back(*target);
          }
        }
        // The work budget is checked once per item, after both contexts.
        if (builder.work > kPowersetWorkBudget) return Error::TooLarge;
      }
    }

    std::vector<std::uint32_t> state_map(builder.state_count);
    // Both tables are minimized together with accept_flags as labels. Only states alike in
    // acceptance and in both successor rows merge.
    std::span<std::uint32_t> tables[] = {builder.transitions, builder.line_end_transitions};
    Result<std::uint32_t> count =
        minimizeDfa(builder.state_count, items, tables, builder.accept_flags, state_map);
    if (!count) return count.error();
    if (*count != builder.state_count) {
      dfa.begin_state = state_map[dfa.begin_state];
      dfa.mid_state = state_map[dfa.mid_state];
      dfa.end_state = state_map[dfa.end_state];
      if (builder.dead_state != kNoDfaState) builder.dead_state = state_map[builder.dead_state];
    }
    dfa.state_count = *count;
    dfa.dead_state = builder.dead_state;
    // The merged DFA is the first count rows, so the tables and flags are cut to count times items
    // entries.
    const std::size_t cells = std::size_t{*count} * items;
    builder.transitions.resize(cells);
    builder.line_end_transitions.resize(cells);
    builder.accept_flags.resize(*count);
    dfa.next = std::move(builder.transitions);
    dfa.next_at_end = std::move(builder.line_end_transitions);
    dfa.accepting = std::move(builder.accept_flags);
    return dfa;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace sorvik
