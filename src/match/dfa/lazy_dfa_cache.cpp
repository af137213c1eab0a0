/*
 * Builds lazy-DFA states on demand from a powerset store and answers is-match questions from them:
 * over a buffer line by line, over a window taken as one line, and over a window whose word
 * boundaries are decided one byte ahead. A transition is read from the store's table by lookup; a
 * missing one is made by makeSuccessor while the store's usage plus the estimated state cost stays
 * within the budget. Over budget, a miss either requests a clear or gives up, and the scan in
 * progress answers unknown. Every public scan first calls applyLazyDfaClear, which rebuilds the
 * store for a pending clear and answers unknown for good once the cache has given up.
 */
#include "match/dfa/lazy_dfa_cache.h"

#include <algorithm>
#include <cstring>

namespace sorvik {
namespace {

// Budget bounds in the units of powersetStoreUsage: 1 << 20 and 4 << 20.
constexpr std::uint64_t kMinBudget = std::uint64_t{1} << 20;
constexpr std::uint64_t kMaxBudget = std::uint64_t{4} << 20;
// A clear pays only when the states were looked up this many times each.
constexpr std::uint64_t kLookupsPerState = 4;

bool accepts(const LazyDfaCache& cache, std::uint32_t state) { return cache.store.accept_flags[state] != 0; }

// Estimated usage of one more state: one table entry of 4 bytes per class for each of 2 tables, or
// 3 when word-aware, plus 8 per set word plus 8. Once states have been added since the last clear,
// it is raised to their measured average growth. Example: 40 classes, not word-aware, 2 words per
// set: 40*4*2 + 16 + 8 = 344.
std::uint64_t stateCost(const LazyDfaCache& cache, std::uint64_t usage) {
  const PowersetStore& store = cache.store;
  std::uint64_t cost = std::uint64_t{store.classes.count} * 4 * (store.word_aware ? 3 : 2) + 8 * store.words_per_set + 8;
  if (cache.states_added_since_clear > 0 && usage > cache.usage_at_clear)
    cost = std::max(cost, (usage - cache.usage_at_clear) / cache.states_added_since_clear);
  return cost;
}

// Declared ahead because next calls it, while its body follows makeSuccessor.
inline std::optional<std::uint32_t> lookup(LazyDfaCache& cache, std::uint32_t state, std::uint16_t cls,
                                           DfaContext context);

// One step; the state when made or cached, none when the scan must stop.
inline std::optional<std::uint32_t> next(LazyDfaCache& cache, std::uint32_t state, std::uint8_t byte, DfaContext context) {
  // The byte is mapped to its class before the table lookup.
  return lookup(cache, state, cache.program->classes.class_of[byte], context);
}

// A window step's outcome: unknown, a match, the dead state's no match, or
// none with `s` moved on.
std::optional<DfaAnswer> settle(const LazyDfaCache& cache, std::optional<std::uint32_t> t, std::uint32_t& s) {
  if (!t) return kDfaUnknown;
  if (accepts(cache, *t)) return knownAnswer(true);
  s = *t;
  // The dead state ends the window with no match only for programs that stop there; otherwise the
  // scan runs on.
  if (cache.program->stop_at_dead_state && s == cache.store.dead_state) return knownAnswer(false);
  return std::nullopt;
}

// The window's last byte, taken at its line end.
DfaAnswer lastByte(LazyDfaCache& cache, std::uint32_t s, std::uint8_t byte) {
  const std::optional<std::uint32_t> end = next(cache, s, byte, DfaContext::LineEnd);
  if (!end) return kDfaUnknown;
  return knownAnswer(accepts(cache, *end));
}

// Returns `to` when `from` is already at or past it, or when no '\n' lies in [from, to).
std::size_t findNewline(const std::uint8_t* bytes, std::size_t from, std::size_t to) {
  if (from >= to) return to;
  const void* hit = std::memchr(bytes + from, '\n', to - from);
  return hit == nullptr ? to : static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes);
}

// Marks a run that entered an accepting state.
constexpr std::uint32_t kMatchedState = kNoDfaState - 1;

// The bytes from `i` on that are not the last of their line (nor of the
// first `length` bytes) and whose transition is already made, in one tight
// loop; stops before a byte that needs the general step, at `until` (the
// start state when skipping) or at the dead state. Sets `s` to
// kMatchedState on a match.
std::size_t hitRun(LazyDfaCache& cache, const std::uint8_t* bytes, std::size_t length, std::size_t i,
                   std::uint32_t& s, std::uint32_t until) {
  const std::int32_t* plain = cache.store.transitions.data();
  const std::uint8_t* accept = cache.store.accept_flags.data();
  const std::uint8_t* class_of = cache.program->classes.class_of.data();
  const std::size_t width = cache.store.classes.count;
  // Without the dead-state stop this is kNoDfaState, which no real state equals, so the loop never
  // halts on it.
  const std::uint32_t dead = cache.program->stop_at_dead_state ? cache.store.dead_state : kNoDfaState;
  const std::size_t from = i;
  std::uint32_t state = s;
  // A byte is taken here only when another byte of its line follows it, so each line's last byte
  // is left to the general step with the line-end context.
  while (i + 1 < length && bytes[i + 1] != '\n' && state != until && state != dead) {
    const std::int32_t t = plain[state * width + class_of[bytes[i]]];
    // A negative entry is a transition not yet made; the caller's lookup makes it.
    if (t < 0) break;
    ++i;
    if (accept[t]) {
      state = kMatchedState;
      break;
    }
    state = static_cast<std::uint32_t>(t);
  }
  // These table reads bypass lookup, so they are counted here to keep the clear rule's
  // lookups-per-state figure true.
  cache.lookups_since_clear += i - from;
  s = state;
  return i;
}

}  // namespace

// Example: 10000 instructions give 640000, raised to 1 << 20; 100000 give 6400000, cut to 4 << 20.
std::uint64_t lazyDfaBudget(std::size_t instruction_count) {
  return std::clamp<std::uint64_t>(std::uint64_t{64} * instruction_count, kMinBudget, kMaxBudget);
}

Result<LazyDfaCache> initLazyDfaCache(const LazyDfaProgram& program, std::uint64_t budget, std::uint8_t clear_limit) {
  LazyDfaCache cache;
  cache.program = &program;
  cache.skip = skipAcceleratorOf(program.skip);
  Result<PowersetStore> store = initPowersetStore(program.instructions, program.start_instruction,
                                                  program.stop_at_dead_state, program.word_aware, program.classes);
  if (!store) return store.error();
  cache.store = std::move(*store);
  seedPowersetClosure(cache.store, program.start_instruction);
  // The store is seeded first, since the closure and both start states are built from the seeded
  // start instruction.
  cache.empty_line_matches = powersetClosure(cache.store, {true, true, false, false}) != 0;
  Result<InternedState> start = internStartState(cache.store, {true, false, false, false});
  if (!start) return start.error();
  // Both start states begin equal; only a word-aware program gets a separate start for a first
  // byte that is a word byte.
  cache.start_state = cache.word_start_state = start->id;
  if (program.word_aware) {
    Result<InternedState> word = internStartState(cache.store, {true, false, false, true});
    if (!word) return word.error();
    cache.word_start_state = word->id;
  }
  const std::uint64_t usage = powersetStoreUsage(cache.store);
  // The budget is never below what the fresh store already uses, and that usage is the baseline
  // for stateCost's average.
  cache.budget = std::max(budget, usage);
  cache.usage_at_clear = usage;
  cache.clear_limit = clear_limit;
  return cache;
}

namespace {

// A miss: the successor made within the budget, or the budget's verdict.
[[gnu::noinline]] std::optional<std::uint32_t> makeSuccessor(LazyDfaCache& cache, std::uint32_t state,
                                                             std::uint16_t cls, DfaContext context) {
  const std::uint64_t usage = powersetStoreUsage(cache.store);
  const std::uint64_t cost = stateCost(cache, usage);
  // The first test rejects a sum that wrapped around.
  if (usage + cost >= usage && usage + cost <= cache.budget) {
    const std::uint32_t before = cache.store.state_count;
    Result<std::uint32_t> made = powersetSuccessor(cache.store, state, cls, context);
    if (!made) {
      cache.gave_up = true;
      return std::nullopt;
    }
    // The count is taken from the store, since a successor may already exist and add nothing.
    cache.states_added_since_clear += cache.store.state_count - before;
    return *made;
  }
  // Saturates at 255 so the counter cannot wrap.
  if (cache.budget_hits < 255) ++cache.budget_hits;
  // A clear is asked for only while clears remain, some state was added since the last clear, and
  // the lookups reach 4 per added state; the scan then ends unknown and the next call rebuilds.
  if (cache.clears < cache.clear_limit && cache.states_added_since_clear > 0 &&
      cache.lookups_since_clear >= kLookupsPerState * cache.states_added_since_clear) {
    cache.clear_requested = true;
    return std::nullopt;
  }
  // Giving up follows any budget hit after a clear, or the second hit; a first hit with no clear
  // only ends this scan as unknown.
  if (cache.clears > 0 || cache.budget_hits >= 2) cache.gave_up = true;
  return std::nullopt;
}

inline std::optional<std::uint32_t> lookup(LazyDfaCache& cache, std::uint32_t state, std::uint16_t cls,
                                           DfaContext context) {
  ++cache.lookups_since_clear;
  // Rows are classes.count wide, one table per context.
  const std::int32_t known =
      powersetTable(cache.store, context)[static_cast<std::size_t>(state) * cache.store.classes.count + cls];
  if (known >= 0) return static_cast<std::uint32_t>(known);
  return makeSuccessor(cache, state, cls, context);
}

}  // namespace

std::optional<std::uint32_t> lazyDfaNext(LazyDfaCache& cache, std::uint32_t state, std::uint16_t cls,
                                         DfaContext context) {
  return lookup(cache, state, cls, context);
}

// False means the caller must answer unknown. A rebuild keeps the budget and clear limit and
// replaces the store, so state ids from before the clear are no longer valid.
bool applyLazyDfaClear(LazyDfaCache& cache) {
  if (cache.gave_up) return false;
  if (!cache.clear_requested) return true;
  Result<LazyDfaCache> fresh = initLazyDfaCache(*cache.program, cache.budget, cache.clear_limit);
  if (!fresh) {
    cache.gave_up = true;
    return false;
  }
  cache.store = std::move(fresh->store);
  cache.start_state = fresh->start_state;
  cache.word_start_state = fresh->word_start_state;
  cache.empty_line_matches = fresh->empty_line_matches;
  ++cache.clears;
  cache.clear_requested = false;
  cache.states_added_since_clear = 0;
  cache.lookups_since_clear = 0;
  // The new baseline lets stateCost measure growth only from this clear on.
  cache.usage_at_clear = powersetStoreUsage(cache.store);
  return true;
}

namespace {

// The scans with the account their stop calls for.
template <class Account>
[[gnu::always_inline]] inline DfaAnswer scanWith(LazyDfaCache& cache, std::span<const std::uint8_t> buffer,
                                                  ScanStop* stop) {
  const std::uint8_t* bytes = buffer.data();
  const std::size_t length = buffer.size();
  const bool skipping = cache.program->skip_usable != 0;
  const bool stop_dead = cache.program->stop_at_dead_state != 0;
  const std::uint32_t start = cache.start_state;
  std::size_t i = 0;
  // The account runs over the whole buffer; account.bound is where the next charge falls due.
  Account account(stop, i, length);
  while (i < length) {
    if (bytes[i] == '\n') {
      if (cache.empty_line_matches) return knownAnswer(true);
      ++i;
      continue;
    }
    // A start that accepts matches any non-empty line at once.
    if (accepts(cache, start)) return knownAnswer(true);
    std::uint32_t s = start;
    for (;;) {
      if (Account::kCharges && i >= account.bound && account.due(i, length)) return knownAnswer(false);
      if (skipping && s == start) {
        const std::optional<std::uint64_t> found = skipToClassByte(cache.skip, buffer, i);
        const std::size_t p = found ? static_cast<std::size_t>(*found) : length;
        // No byte that can leave the start state before the line's end: only the line's last byte,
        // taken from the start at its line end, can still match.
        if (p == length || bytes[p] == '\n') {
          if (p > i && bytes[p - 1] != '\n') {
            const std::optional<std::uint32_t> end = next(cache, start, bytes[p - 1], DfaContext::LineEnd);
            if (!end) return kDfaUnknown;
            if (accepts(cache, *end)) return knownAnswer(true);
          }
          i = p;
          break;
        }
        i = p;
      }
      if (!skipping || s != start) {
        // hitRun is cut at account.bound rather than length so the tight loop stops where a charge
        // is due; when skipping it also stops on returning to the start.
        i = hitRun(cache, bytes, account.bound, i, s, skipping ? start : kNoDfaState);
        if (s == kMatchedState) return knownAnswer(true);
        if (stop_dead && s == cache.store.dead_state) {
          // A dead line cannot match; the scan jumps to its '\n'.
          i = findNewline(bytes, i, length);
          break;
        }
        // Back at the start after at least one byte: skip again.
        if (skipping && s == start) continue;
      }
      const std::uint8_t b = bytes[i++];
      const bool last = i == length || bytes[i] == '\n';
      // A byte followed by '\n' or the buffer's end is stepped with the line-end context.
      const std::optional<std::uint32_t> t = next(cache, s, b, last ? DfaContext::LineEnd : DfaContext::Plain);
      if (!t) return kDfaUnknown;
      if (accepts(cache, *t)) return knownAnswer(true);
      if (last) break;
      s = *t;
      if (stop_dead && s == cache.store.dead_state) {
        i = findNewline(bytes, i, length);
        break;
      }
    }
    // Steps over the '\n' that ended the line.
    if (i < length) ++i;
  }
  return knownAnswer(false);
}

template <class Account>
[[gnu::always_inline]] inline DfaAnswer windowMatchWith(LazyDfaCache& cache, std::span<const std::uint8_t> window,
                                                         ScanStop* stop) {
  const std::size_t length = window.size();
  if (length == 0) return knownAnswer(cache.empty_line_matches);
  const std::uint32_t start = cache.start_state;
  if (accepts(cache, start)) return knownAnswer(true);
  const std::uint8_t* bytes = window.data();
  const bool skipping = cache.program->skip_usable != 0;
  std::uint32_t s = start;
  std::size_t i = 0;
  // The last byte is taken at its line end, after the loop.
  Account account(stop, i, length - 1);
  for (;;) {
    if (skipping && s == start) {
      const std::optional<std::uint64_t> found = skipToClassByte(cache.skip, window, i);
      // With no class byte left the state stays at the start, so only the last byte at its line
      // end decides.
      if (!found) return lastByte(cache, start, bytes[length - 1]);
      i = static_cast<std::size_t>(*found);
    }
    // Inside a window '\n' is an ordinary byte; only the window's end is a line end.
    if (i == length - 1) break;
    if (Account::kCharges && i >= account.bound && account.due(i, length - 1)) return knownAnswer(false);
    const std::optional<std::uint32_t> t = next(cache, s, bytes[i++], DfaContext::Plain);
    if (std::optional<DfaAnswer> settled = settle(cache, t, s)) return *settled;
  }
  return lastByte(cache, s, bytes[length - 1]);
}

template <class Account>
[[gnu::always_inline]] inline DfaAnswer wordWindowMatchWith(LazyDfaCache& cache,
                                                             std::span<const std::uint8_t> window, ScanStop* stop) {
  const std::size_t length = window.size();
  if (length == 0) return knownAnswer(cache.empty_line_matches);
  const std::uint8_t* bytes = window.data();
  const bool unicode = cache.program->unicode_words != 0;
  // A byte from 0x80 may be a Unicode word character, which the ASCII word test cannot decide, so
  // the answer is unknown.
  if (unicode && bytes[0] >= 0x80) return kDfaUnknown;
  std::uint32_t s = isWordByte(bytes[0]) ? cache.word_start_state : cache.start_state;
  if (accepts(cache, s)) return knownAnswer(true);
  Account account(stop, 1, length);
  for (std::size_t i = 1; i < length; ++i) {
    if (Account::kCharges && i >= account.bound && account.due(i, length)) return knownAnswer(false);
    if (unicode && bytes[i] >= 0x80) return kDfaUnknown;
    // Each step takes the previous byte, with a context chosen by whether the byte after it is a
    // word byte. Example: for "ab", i = 1 steps on 'a' with WordNext, and 'b' is then taken at its
    // line end.
    const DfaContext context = isWordByte(bytes[i]) ? DfaContext::WordNext : DfaContext::Plain;
    const std::optional<std::uint32_t> t = next(cache, s, bytes[i - 1], context);
    if (std::optional<DfaAnswer> settled = settle(cache, t, s)) return *settled;
  }
  return lastByte(cache, s, bytes[length - 1]);
}

}  // namespace

// Each entry applies a pending clear first, so a rebuild happens only between scans.
DfaAnswer lazyDfaScan(LazyDfaCache& cache, std::span<const std::uint8_t> buffer) {
  if (!applyLazyDfaClear(cache)) return kDfaUnknown;
  return scanWith<NoScanAccount>(cache, buffer, nullptr);
}

DfaAnswer lazyDfaScan(LazyDfaCache& cache, std::span<const std::uint8_t> buffer, ScanStop& stop) {
  if (!applyLazyDfaClear(cache)) return kDfaUnknown;
  return scanWith<ScanAccount>(cache, buffer, &stop);
}

DfaAnswer lazyDfaWindowMatch(LazyDfaCache& cache, std::span<const std::uint8_t> window) {
  if (!applyLazyDfaClear(cache)) return kDfaUnknown;
  return windowMatchWith<NoScanAccount>(cache, window, nullptr);
}

DfaAnswer lazyDfaWindowMatch(LazyDfaCache& cache, std::span<const std::uint8_t> window, ScanStop& stop) {
  if (!applyLazyDfaClear(cache)) return kDfaUnknown;
  return windowMatchWith<ScanAccount>(cache, window, &stop);
}

DfaAnswer lazyDfaWordWindowMatch(LazyDfaCache& cache, std::span<const std::uint8_t> window) {
  if (!applyLazyDfaClear(cache)) return kDfaUnknown;
  return wordWindowMatchWith<NoScanAccount>(cache, window, nullptr);
}

DfaAnswer lazyDfaWordWindowMatch(LazyDfaCache& cache, std::span<const std::uint8_t> window, ScanStop& stop) {
  if (!applyLazyDfaClear(cache)) return kDfaUnknown;
  return wordWindowMatchWith<ScanAccount>(cache, window, &stop);
}

}  // namespace sorvik
