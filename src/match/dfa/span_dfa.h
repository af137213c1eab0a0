// The span DFA: a DFA built lazily, state by state, from the leftmost-first
// thread lists of the instruction program, with the look-around context of
// each position in its rows. It finds where the leftmost match ends going
// forwards and, when a later start may have won, where it starts going
// backwards. States live in a thread's scratch and outlast the call; a
// cache past its budget gives up for good and every search answers unknown.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "match/literals/skip_accelerator.h"
#include "match/scan_stop.h"
#include "regex/dfa/span_dfa_program.h"

namespace sorvik {

// State ids: the low 24 bits are the state's first table entry; then the
// flags below. A table entry below kSpanAccepting is a plain transition.
inline constexpr std::uint32_t kSpanEntryMask = 0xFFFFFF;
inline constexpr std::uint32_t kSpanAccepting = 1u << 24;
inline constexpr std::uint32_t kSpanDead = 1u << 25;  // no live thread
inline constexpr std::uint32_t kSpanUnknown = 0xFFFFFFFF;

// Context bits of a target position.
inline constexpr std::uint8_t kSpanInject = 1;
inline constexpr std::uint8_t kSpanBufferStart = 2;
inline constexpr std::uint8_t kSpanBufferEnd = 4;
inline constexpr std::uint8_t kSpanWordBefore = 8;
inline constexpr std::uint8_t kSpanWordAt = 16;

// All storage is sized when the cache is built, so making states later
// allocates nothing.
struct SpanDfaCache {
  const SpanProgramRecord* program = nullptr;
  std::uint16_t class_count = 0;
  std::uint8_t contexts = 8;  // 32 with word looks
  // Per state: its byte_set threads in priority order, then 1 when the
  // closure reached the match; state i's key is key_store[key_offsets[i],
  // key_offsets[i + 1]).
  std::vector<std::uint32_t> key_store;
  std::vector<std::uint32_t> key_offsets;
  // Open addressing: state index + 1, 0 for an empty slot.
  std::vector<std::uint32_t> key_slots;
  std::vector<std::uint32_t> table;
  // Closure work storage, sized by the program.
  std::vector<std::uint8_t> visited;
  std::vector<std::uint32_t> stack;
  std::vector<std::uint32_t> touched;  // marked by the closure running
  std::vector<std::uint32_t> key;
  std::uint64_t budget = 0;
  std::uint64_t used = 0;  // table and key bytes
  std::array<std::uint32_t, 16> start_slots{};
  bool gave_up = false;
  bool skip_checked = false;
  bool skip_unusable = false;
};

// The span DFA's part of a search scratch; the caches are built on first
// use. `budget`, when not zero, replaces each cache's own.
struct SpanDfaRecord {
  explicit SpanDfaRecord(const SpanDfaProgram& p) : program(&p) {}
  const SpanDfaProgram* program;
  std::optional<SpanDfaCache> forward;
  std::optional<SpanDfaCache> reverse;
  std::uint64_t budget = 0;
};

struct SpanDfaAnswer {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint8_t found = 0;  // 0 none, 1 [start, end), 2 unknown
};

// The leftmost-first match in `bytes` that starts at or after `from` and
// consumes no byte at or past min(limit, size); the whole of `bytes` is
// context (buffer ends, word neighbours). `skip`: the bytes with which a
// match can begin, or none; used only when no start state accepts.
SpanDfaAnswer spanDfaSearch(SpanDfaRecord& record, std::span<const std::uint8_t> bytes, std::uint64_t from,
                            std::uint64_t limit, const SkipAccelerator* skip);

// The same charging the bytes it passes to `stop`; once the stop is
// reached it answers none.
SpanDfaAnswer spanDfaSearch(SpanDfaRecord& record, std::span<const std::uint8_t> bytes, std::uint64_t from,
                            std::uint64_t limit, const SkipAccelerator* skip, ScanStop& stop);

// Builds both caches now (a search builds a missing one itself); a cache
// whose storage does not fit has given up.
void prepareSpanDfa(SpanDfaRecord& record);

// Budget of a cache: room for the rows of 256 states, 128 KiB to 2 MiB.
std::uint64_t spanDfaBudget(std::uint16_t class_count, std::uint8_t contexts);

}  // namespace sorvik
