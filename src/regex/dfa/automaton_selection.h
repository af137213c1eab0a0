// Which deterministic automata a compiled pattern gets: a full DFA when
// its byte DFA is small enough to explore whole, else a lazy-DFA program;
// and a reversed program for span searches. Each is optional: the runtime
// uses what is present and the NFA answers the rest.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/result.h"
#include "regex/dfa/full_dfa.h"
#include "regex/dfa/full_dfa_exploration.h"
#include "regex/dfa/lazy_dfa_program.h"
#include "regex/nfa/instruction_program.h"
#include "regex/nfa/reverse_program.h"
#include "regex/syntax/regex_node.h"

namespace sorvik {

// Engines to leave out of a compiled pattern. Tests set these to show that
// answers never depend on an optional engine; nothing else does.
struct EngineOmissions {
  bool full_dfa = false;
  bool lazy_dfa = false;
  bool reverse_program = false;
  bool class_run = false;
  bool code_point_dfa = false;
  bool shuffle_dfa = false;
  bool shuffle_filter = false;
  bool span_dfa = false;
  bool bit_sliced = false;
};

// What the selection reads of the compile so far.
struct SelectionInput {
  const NfaProgram* program = nullptr;
  bool line_anchored = false;  // matches begin only at line starts
  bool unicode = false;
  // The line-window bit and the vector switch: with the bit set and the
  // switch clear no DFA is built.
  bool line_window = false;
  bool vector_ok = false;
  bool line_split = false;
  bool line_switches = false;  // either line switch of the flags is set
  bool complete_literals = false;
  // The class-run record: present and usable for whole matches, and
  // whether it leaves the pattern to the DFAs (absent, or without
  // code-point ranges or shape flag).
  bool class_run_usable = false;
  bool class_run_covered = true;
  ExplorationLimits limits;
  // The parsed tree, for the code-point DFA; none leaves that DFA out.
  const RegexNode* root = nullptr;
  bool code_point_dfa_off = false;  // the compiler's switch that keeps it out
  EngineOmissions omit;
};

struct SelectedAutomata {
  std::unique_ptr<FullDfa> full_dfa;
  std::unique_ptr<LazyDfaProgram> lazy_program;
  std::unique_ptr<ReverseProgram> reverse_program;
  ExplorationOutcome exploration = ExplorationOutcome::Built;
  bool explored = false;
};

// Errors: OutOfMemory only; caps, anchors and gates only leave parts out.
// The lazy program points into `program`, which must outlive it.
Result<SelectedAutomata> selectAutomata(const SelectionInput& input, std::span<const std::uint16_t, 256> frequency);

}  // namespace sorvik
