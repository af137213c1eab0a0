/*
 * Chooses and builds the deterministic automata for one compiled program. A scan of the program's
 * instruction kinds, together with the input switches, decides what may be built. A code-point
 * full DFA from the parsed tree is tried first. A byte-level full-DFA exploration follows, then a
 * lazy-DFA program when exploration is omitted or gives up. A reversed program is decided
 * independently. Builder errors are passed on unchanged, and a thrown bad_alloc becomes
 * OutOfMemory.
 */
#include "regex/dfa/automaton_selection.h"

#include <new>

#include "regex/dfa/code_point_full_dfa.h"
#include "regex/dfa/powerset_store.h"

namespace sorvik {
namespace {

// Which instruction kinds occur in the program, each flag set by a single pass in kindsOf.
struct ProgramKinds {
  bool buffer_anchor = false;
  bool look = false;
  bool line_anchor = false;
  bool second_match = false;
};

ProgramKinds kindsOf(const NfaProgram& program) {
  ProgramKinds kinds;
  for (std::size_t i = 0; i < program.size(); ++i) {
    switch (program.instructions[i].kind()) {
      case InstructionKind::BufferStart:
      case InstructionKind::BufferEnd: kinds.buffer_anchor = true; break;
      case InstructionKind::Look: kinds.look = true; break;
      case InstructionKind::LineStart:
      case InstructionKind::LineEnd: kinds.line_anchor = true; break;
      // Only a Match instruction at an index other than 0 sets second_match.
      case InstructionKind::Match: kinds.second_match |= i != 0; break;
      default: break;
    }
  }
  return kinds;
}

// Without looks the start state's escape bytes, read from a temporary
// store, may give the program a skip accelerator.
Result<LazyDfaProgram> makeLazyProgram(const SelectionInput& input, bool has_look, const ByteClassMap& classes,
                                       std::span<const std::uint16_t, 256> frequency) {
  // The lazy program copies the instruction list's handle; the header requires the program to
  // outlive it.
  LazyDfaProgram lazy;
  lazy.instructions = input.program->instructions;
  lazy.start_instruction = input.program->start;
  lazy.classes = classes;
  lazy.stop_at_dead_state = input.line_anchored;
  lazy.word_aware = has_look;
  lazy.unicode_words = has_look && input.unicode;
  // With looks or line anchoring the program gets no skip accelerator.
  if (has_look || input.line_anchored) return lazy;
  Result<PowersetStore> store =
      initPowersetStore(lazy.instructions, lazy.start_instruction, false, false, lazy.classes);
  if (!store) return store.error();
  seedPowersetClosure(*store, lazy.start_instruction);
  const bool empty_line = powersetClosure(*store, {true, true, false, false}) != 0;
  Result<InternedState> start = internStartState(*store, {true, false, false, false});
  if (!start) return start.error();
  ByteSet escaping{};
  // A class escapes the start state when its plain successor leaves the start state or its
  // line-end successor accepts. Bytes of the other classes keep the scan at the start without a
  // match ending there, so the accelerator may skip them.
  for (std::uint16_t c = 0; c < lazy.classes.count; ++c) {
    Result<std::uint32_t> next = powersetSuccessor(*store, start->id, c, DfaContext::Plain);
    if (!next) return next.error();
    Result<std::uint32_t> end = powersetSuccessor(*store, start->id, c, DfaContext::LineEnd);
    if (!end) return end.error();
    if (*next == start->id && !store->accept_flags[*end]) continue;
    // Every byte of an escaping class joins the set, found by scanning all 256 bytes for that
    // class.
    for (unsigned b = 0; b < 256; ++b)
      if (lazy.classes.class_of[b] == c) addByteRange(escaping, static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(b));
  }
  // The accelerator is attached only when startStateAccelerator offers one for these bytes.
  if (std::optional<ByteSetFinder> finder = startStateAccelerator(escaping, empty_line, frequency)) {
    lazy.skip = *finder;
    lazy.skip_usable = 1;
  }
  return lazy;
}

// Complete literals or a usable class-run record rule the reversed program out, and so do buffer
// anchors, a second Match, or line anchors under split line switches.
bool wantsReverse(const SelectionInput& input, const ProgramKinds& kinds) {
  if (input.omit.reverse_program || input.complete_literals || input.class_run_usable) return false;
  if (input.line_switches && input.line_split && kinds.line_anchor) return false;
  return !kinds.buffer_anchor && !kinds.second_match;
}

}  // namespace

Result<SelectedAutomata> selectAutomata(const SelectionInput& input, std::span<const std::uint16_t, 256> frequency) {
  try {
    SelectedAutomata out;
    const ProgramKinds kinds = kindsOf(*input.program);
    // The code-point DFA, built from the parsed tree, comes before the
    // byte exploration and replaces it when built.
    const bool dfa_gate = (!input.line_window || input.vector_ok) && input.class_run_covered;
    const ByteClassMap plain_classes = computeByteClasses(input.program->instructions, false);
    // Looks need word and non-word bytes in separate classes; the reversed program still takes the
    // unsplit map.
    const ByteClassMap classes = kinds.look ? splitWordBytes(plain_classes) : plain_classes;
    if (dfa_gate && input.unicode && input.root != nullptr && !input.code_point_dfa_off &&
        !input.omit.code_point_dfa) {
      Result<std::unique_ptr<FullDfa>> dfa = codePointFullDfa(*input.root, input.line_anchored, frequency);
      if (!dfa) return dfa.error();
      out.full_dfa = std::move(*dfa);
    }
    // Buffer anchors keep the byte exploration out, and a built code-point DFA makes it
    // unnecessary.
    if (dfa_gate && !kinds.buffer_anchor && !out.full_dfa) {
      // Omitting the full DFA counts as giving up, so the lazy program can still be built.
      bool explore_gave_up = input.omit.full_dfa;
      if (!input.omit.full_dfa) {
        ExplorationInput explore;
        explore.instructions = input.program->instructions;
        explore.start_instruction = input.program->start;
        explore.classes = classes;
        explore.line_anchored = input.line_anchored;
        explore.has_look = kinds.look;
        explore.unicode = input.unicode;
        Result<ExploredDfa> explored = exploreFullDfa(explore, input.limits, frequency);
        if (!explored) return explored.error();
        out.explored = true;
        out.exploration = explored->outcome;
        if (explored->dfa) {
          out.full_dfa = std::make_unique<FullDfa>(std::move(*explored->dfa));
        } else {
          explore_gave_up = true;
        }
      }
      if (explore_gave_up && !input.omit.lazy_dfa) {
        Result<LazyDfaProgram> lazy = makeLazyProgram(input, kinds.look, classes, frequency);
        if (!lazy) return lazy.error();
        out.lazy_program = std::make_unique<LazyDfaProgram>(std::move(*lazy));
      }
    }
    if (wantsReverse(input, kinds)) {
      Result<ReverseProgram> reverse = reverseInstructionProgram(*input.program, plain_classes, input.unicode);
      if (!reverse) return reverse.error();
      out.reverse_program = std::make_unique<ReverseProgram>(std::move(*reverse));
    }
    return out;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace sorvik
