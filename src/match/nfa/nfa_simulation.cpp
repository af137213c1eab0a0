#include "match/nfa/nfa_simulation.h"

#include <cassert>
#include <optional>
#include <utility>

namespace sorvik {
namespace {

using Window = std::span<const std::uint8_t>;

bool isEmpty(const ByteSet& set) { return (set[0] | set[1] | set[2] | set[3]) == 0; }

// Positions of the plain runs: line and buffer start only at 0, both ends
// only at the window's end.
PositionFlags plainFlags(std::size_t position, std::size_t length) {
  const bool at_end = position == length;
  return {position == 0, at_end, position == 0, at_end};
}

// One run's view of the scratch.
class Simulation {
 public:
  Simulation(const CompiledRegex& regex, EngineScratch& scratch, Window window)
      : regex_(regex), scratch_(scratch), window_(window), unicode_(regex.unicode != 0) {
    // A scratch sized for another program would let the lists overflow.
    assert(scratch.instruction_count == regex.program.size() && !regex.program.instructions.empty());
    closure_.program = regex.program.instructions.data();
    closure_.visited = scratch.visited.get();
    closure_.stack = scratch.closure_stack.get();
  }

  // A new generation for position `position` with `flags`; the closures
  // that follow go to `target`.
  void beginPosition(std::size_t position, const PositionFlags& flags, ThreadList& target) {
    closure_.generation = advanceGeneration(scratch_);
    closure_.flags = flags;
    closure_.target = &target;
    if (scratch_.word_aware) closure_.context = wordContextAt(unicode_, window_, position);
  }

  bool addStart() { return nfaAddState(closure_, regex_.program.start); }

  // Steps every thread of the current list over `byte` into the next
  // list, which beginPosition has opened.
  bool step(std::uint8_t byte) {
    const ThreadList& current = scratch_.current;
    const NfaInstruction* program = closure_.program;
    bool matched = false;
    for (std::uint32_t i = 0; i < current.length; ++i) {
      const NfaInstruction& instruction = program[current.ids[i]];
      if (instruction.kind() != InstructionKind::ByteSet || !hasByte(instruction.set, byte)) continue;
      if (nfaAddState(closure_, instruction.next)) matched = true;
    }
    return matched;
  }

  // Opens position 0 on the current list.
  bool open(const PositionFlags& flags) {
    scratch_.current.length = 0;
    beginPosition(0, flags, scratch_.current);
    return addStart();
  }

  void swapLists() { std::swap(scratch_.current, scratch_.next); }

  ThreadList& current() { return scratch_.current; }
  ThreadList& next() { return scratch_.next; }

 private:
  const CompiledRegex& regex_;
  EngineScratch& scratch_;
  Window window_;
  bool unicode_;
  NfaClosure closure_;
};

}  // namespace

bool nfaAddState(const NfaClosure& closure, std::uint32_t instruction) {
  // Depth first, first target before second: the pending second targets
  // wait on the stack, and a reached match drops them, as returning up a
  // recursion would. Entries are marked when taken, so an instruction
  // pushed twice is entered once.
  std::uint32_t* stack = closure.stack;
  std::size_t depth = 0;
  stack[depth++] = instruction;
  while (depth > 0) {
    const std::uint32_t id = stack[--depth];
    if (closure.visited[id] == closure.generation) continue;
    closure.visited[id] = closure.generation;
    const NfaInstruction& in = closure.program[id];
    switch (in.kind()) {
      case InstructionKind::ByteSet:
      case InstructionKind::Match:
        closure.target->ids[closure.target->length++] = id;
        if (closure.starts != nullptr) closure.starts[id] = closure.start_value;
        if (in.kind() == InstructionKind::Match) return true;
        continue;
      case InstructionKind::Split:
        stack[depth++] = in.second;
        stack[depth++] = in.next;
        continue;
      case InstructionKind::LineStart:
        if (!closure.flags.line_start) continue;
        break;
      case InstructionKind::LineEnd:
        if (!closure.flags.line_end) continue;
        break;
      case InstructionKind::BufferStart:
        if (!closure.flags.buffer_start) continue;
        break;
      case InstructionKind::BufferEnd:
        if (!closure.flags.buffer_end) continue;
        break;
      case InstructionKind::Look:
        if (!lookPasses(in.look, closure.context)) continue;
        break;
    }
    stack[depth++] = in.next;
  }
  return false;
}

bool nfaRun(const CompiledRegex& regex, EngineScratch& scratch, Window window) {
  if (regex.matches_any) return true;
  if (regex.multi_line) return nfaRunAnchored(regex, scratch, window);
  if (regex.anchored_start) return nfaRunAnchoredStart(regex, scratch, window);
  if (!regex.empty_match && !isEmpty(regex.first_byte_set)) return nfaRunSkipping(regex, scratch, window);
  return nfaRunUnanchored(regex, scratch, window);
}

namespace {

// The runs below charge each step to the scratch's stop with kCharged: the
// byte and the threads of the next step.

template <bool kCharged>
bool runUnanchored(const CompiledRegex& regex, EngineScratch& scratch, Window window) {
  Simulation run(regex, scratch, window);
  ScanStop* const stop = scratch.stop;
  const std::size_t length = window.size();
  if (run.open(plainFlags(0, length))) return true;
  for (std::size_t j = 1; j <= length; ++j) {
    run.next().length = 0;
    run.beginPosition(j, plainFlags(j, length), run.next());
    if (run.step(window[j - 1]) || run.addStart()) return true;
    run.swapLists();
    if (kCharged && stop->charge(1 + run.current().length)) return false;
  }
  return false;
}

template <bool kCharged>
bool runAnchoredStart(const CompiledRegex& regex, EngineScratch& scratch, Window window) {
  Simulation run(regex, scratch, window);
  ScanStop* const stop = scratch.stop;
  const std::size_t length = window.size();
  if (run.open(plainFlags(0, length))) return true;
  for (std::size_t j = 1; j <= length && run.current().length > 0; ++j) {
    run.next().length = 0;
    run.beginPosition(j, plainFlags(j, length), run.next());
    if (run.step(window[j - 1])) return true;
    run.swapLists();
    if (kCharged && stop->charge(1 + run.current().length)) return false;
  }
  return false;
}

template <bool kCharged>
bool runSkipping(const CompiledRegex& regex, EngineScratch& scratch, Window window) {
  Simulation run(regex, scratch, window);
  ScanStop* const stop = scratch.stop;
  const std::size_t length = window.size();
  // Position 0 is tried whole first; the loop below re-enters the start
  // only where a first byte lies.
  if (run.open(plainFlags(0, length))) return true;
  run.current().length = 0;
  const ByteSet& first = regex.first_byte_set;
  std::size_t i = 0;
  while (i < length) {
    if (run.current().length == 0) {
      std::optional<std::uint64_t> found = skipToClassByte(scratch.first_byte_skip, window, i);
      if (!found) return false;
      const std::size_t p = static_cast<std::size_t>(*found);
      if (kCharged && stop->charge(p - i)) return false;
      run.beginPosition(p, {p == 0, false, p == 0, false}, run.current());
      if (run.addStart()) return true;
      i = p;
    }
    run.next().length = 0;
    run.beginPosition(i + 1, plainFlags(i + 1, length), run.next());
    if (run.step(window[i])) return true;
    if (i + 1 < length && hasByte(first, window[i + 1]) && run.addStart()) return true;
    run.swapLists();
    if (kCharged && stop->charge(1 + run.current().length)) return false;
    ++i;
  }
  return false;
}

template <bool kCharged>
bool runAnchored(const CompiledRegex& regex, EngineScratch& scratch, Window window) {
  Simulation run(regex, scratch, window);
  ScanStop* const stop = scratch.stop;
  const std::size_t length = window.size();
  const bool lines = regex.multi_line != 0;
  const bool final_newline_ends = regex.no_line_after_final_newline != 0;
  const PositionFlags at_zero{true, length == 0 || (lines && window[0] == '\n'), true, length == 0};
  if (run.open(at_zero)) return true;
  for (std::size_t j = 1; j <= length; ++j) {
    const bool at_end = j == length;
    const bool after_newline = window[j - 1] == '\n';
    PositionFlags flags{false, at_end, false, at_end};
    if (lines) {
      flags.line_start = after_newline && !(at_end && final_newline_ends);
      flags.line_end = at_end || window[j] == '\n';
    }
    run.next().length = 0;
    run.beginPosition(j, flags, run.next());
    if (run.step(window[j - 1])) return true;
    // The position after a final newline is no line of its own.
    if (at_end && final_newline_ends && after_newline) return false;
    if (run.addStart()) return true;
    run.swapLists();
    if (kCharged && stop->charge(1 + run.current().length)) return false;
  }
  return false;
}

// Out of line, so that the runs without a stop keep their registers.
[[gnu::noinline]] bool chargedRun(bool (*run)(const CompiledRegex&, EngineScratch&, Window), const CompiledRegex& regex,
                                  EngineScratch& scratch, Window window) {
  return run(regex, scratch, window);
}

}  // namespace

bool nfaRunUnanchored(const CompiledRegex& regex, EngineScratch& scratch, Window window) {
  if (scratch.stop != nullptr) return chargedRun(runUnanchored<true>, regex, scratch, window);
  return runUnanchored<false>(regex, scratch, window);
}

bool nfaRunAnchoredStart(const CompiledRegex& regex, EngineScratch& scratch, Window window) {
  if (scratch.stop != nullptr) return chargedRun(runAnchoredStart<true>, regex, scratch, window);
  return runAnchoredStart<false>(regex, scratch, window);
}

bool nfaRunSkipping(const CompiledRegex& regex, EngineScratch& scratch, Window window) {
  if (scratch.stop != nullptr) return chargedRun(runSkipping<true>, regex, scratch, window);
  return runSkipping<false>(regex, scratch, window);
}

bool nfaRunAnchored(const CompiledRegex& regex, EngineScratch& scratch, Window window) {
  if (scratch.stop != nullptr) return chargedRun(runAnchored<true>, regex, scratch, window);
  return runAnchored<false>(regex, scratch, window);
}

}  // namespace sorvik
