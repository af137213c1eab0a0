// The engine that always answers: a thread-list NFA over a pattern's
// instruction program, without capture slots, in time bounded by program
// size × window length. Every faster engine falls back to it. Runs read
// only inside the window and allocate nothing; all storage is the
// caller's scratch, built for the same compiled pattern. With a stop lent
// in the scratch each step is charged to it (the byte and the threads of
// the next step), and a run it cuts answers false.
#pragma once

#include <cstdint>
#include <span>

#include "match/drivers/word_boundary.h"
#include "match/nfa/engine_scratch.h"
#include "regex/compiled_regex.h"

namespace sorvik {

// What holds at one position of the window.
struct PositionFlags {
  bool line_start = false;
  bool line_end = false;
  bool buffer_start = false;
  bool buffer_end = false;
};

// One epsilon closure's inputs. `starts`, when given, receives
// `start_value` at every instruction put on the list (the span search's
// thread start offsets).
struct NfaClosure {
  const NfaInstruction* program = nullptr;
  ThreadList* target = nullptr;
  std::uint32_t* visited = nullptr;
  std::uint32_t* stack = nullptr;  // room for one more entry than the program has instructions
  std::uint64_t* starts = nullptr;
  std::uint64_t start_value = 0;
  std::uint32_t generation = 0;
  PositionFlags flags;
  BoundaryContext context;
};

// Adds the closure of `instruction` to the target list: first targets
// before second, each instruction once per generation; true when it
// reaches the match, and the closure stops there.
bool nfaAddState(const NfaClosure& closure, std::uint32_t instruction);

// Whether the pattern matches anywhere in the window; picks the run below
// that the compiled switches allow.
bool nfaRun(const CompiledRegex& regex, EngineScratch& scratch, std::span<const std::uint8_t> window);

// The plain run: the start is re-entered at every position.
bool nfaRunUnanchored(const CompiledRegex& regex, EngineScratch& scratch, std::span<const std::uint8_t> window);

// The plain run with ^ and $ also at the newlines inside the window.
bool nfaRunAnchored(const CompiledRegex& regex, EngineScratch& scratch, std::span<const std::uint8_t> window);

// A match can only begin at the window's start.
bool nfaRunAnchoredStart(const CompiledRegex& regex, EngineScratch& scratch, std::span<const std::uint8_t> window);

// The start is entered only where the next byte can begin a match; for
// patterns without an empty match and with a known first-byte set.
bool nfaRunSkipping(const CompiledRegex& regex, EngineScratch& scratch, std::span<const std::uint8_t> window);

}  // namespace sorvik
