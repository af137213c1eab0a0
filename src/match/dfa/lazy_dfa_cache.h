// A lazy DFA: the states of a pattern's powerset automaton made only when
// a scan first needs them, kept per thread under a memory budget. Over the
// budget the cache is cleared a bounded number of times and then gives up
// for good; it answers match, no match or unknown, never a wrong answer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "match/dfa/full_dfa_scan.h"
#include "match/literals/skip_accelerator.h"
#include "match/scan_stop.h"
#include "platform/result.h"
#include "regex/dfa/lazy_dfa_program.h"
#include "regex/dfa/powerset_store.h"

namespace sorvik {

// The budget of a program: 64 bytes per instruction, within 1 to 4 MiB.
std::uint64_t lazyDfaBudget(std::size_t instruction_count);
inline constexpr std::uint8_t kLazyDfaClearLimit = 2;

struct LazyDfaCache {
  const LazyDfaProgram* program = nullptr;
  PowersetStore store;
  SkipAccelerator skip;
  std::uint64_t budget = 0;
  std::uint8_t clear_limit = 0;
  std::uint64_t states_added_since_clear = 0;
  std::uint64_t lookups_since_clear = 0;  // hits included
  std::uint64_t usage_at_clear = 0;
  std::uint32_t start_state = 0;
  std::uint32_t word_start_state = 0;  // before a first byte that is a word byte
  bool empty_line_matches = false;
  bool gave_up = false;
  std::uint8_t clears = 0;
  std::uint8_t budget_hits = 0;  // stays at 255
  bool clear_requested = false;
};

// A cache holding the start states. The budget kept is at least what the
// start states take. Errors: OutOfMemory.
Result<LazyDfaCache> initLazyDfaCache(const LazyDfaProgram& program, std::uint64_t budget, std::uint8_t clear_limit);

// The successor of `state`, made within the budget; none when the budget
// refuses it (the caller answers unknown).
std::optional<std::uint32_t> lazyDfaNext(LazyDfaCache& cache, std::uint32_t state, std::uint16_t cls,
                                         DfaContext context);

// Performs a clear that an earlier lookup requested; false once the cache
// has given up.
bool applyLazyDfaClear(LazyDfaCache& cache);

// Each scan below also comes with a stop: it charges the bytes it passes
// and answers no match once the stop is reached (the states it makes are
// bounded by the cache's budget apart from the stop). Without one it runs
// the very loops it ran before there was any.

// Whether some line of the buffer matches (programs that are not
// word-aware).
DfaAnswer lazyDfaScan(LazyDfaCache& cache, std::span<const std::uint8_t> buffer);
DfaAnswer lazyDfaScan(LazyDfaCache& cache, std::span<const std::uint8_t> buffer, ScanStop& stop);

// Whether the window, taken as one line, matches; '\n' is an ordinary byte
// (programs that are not word-aware).
DfaAnswer lazyDfaWindowMatch(LazyDfaCache& cache, std::span<const std::uint8_t> window);
DfaAnswer lazyDfaWindowMatch(LazyDfaCache& cache, std::span<const std::uint8_t> window, ScanStop& stop);

// The same for word-aware programs, word boundaries decided one byte
// ahead; unknown where Unicode word characters may decide.
DfaAnswer lazyDfaWordWindowMatch(LazyDfaCache& cache, std::span<const std::uint8_t> window);
DfaAnswer lazyDfaWordWindowMatch(LazyDfaCache& cache, std::span<const std::uint8_t> window, ScanStop& stop);

}  // namespace sorvik
