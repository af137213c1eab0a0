// One compiled own-engine pattern: everything the matchers read, fixed once
// the compile returns and shared read-only by every matching thread.
//
// The rooms of this layer, in the order a pattern passes through them:
//   syntax/    text -> RegexNode graph: parser, escapes, bracket and POSIX
//              classes, flags, arena, byte and code-point sets, tree passes
//   unicode/   the generated Unicode 16.0 tables, property lookup, names,
//              UTF-8 range splitting
//   analysis/  node table and interning, lowering with node facts, class
//              runs, literal extraction
//   literals/  literal searchers and sets, the pattern set's literal tier,
//              needles and first-byte finders
//   nfa/       the instruction program, its byte classes and analyses, the
//              class NFA and the reversed program
//   dfa/       powerset stores and builders, minimisation, full, lazy,
//              code-point and span DFA programs, automaton selection
//   vector/    shuffle DFAs and filter, bit-sliced and class-run programs,
//              the engine cost model and choice
//   pcre/      the PCRE2 road: compiled code, limits, widening rewriter
// The records a compile ends in stay here: this one, CompiledPattern,
// PatternSpec and their teardown. The compile itself is match/.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "regex/dfa/full_dfa.h"
#include "regex/dfa/lazy_dfa_program.h"
#include "regex/dfa/span_dfa_program.h"
#include "regex/literals/byte_set_finder.h"
#include "regex/literals/literal_searcher.h"
#include "regex/literals/literal_strings.h"
#include "regex/literals/needle_finder.h"
#include "regex/nfa/instruction_program.h"
#include "regex/nfa/reverse_program.h"
#include "regex/syntax/byte_set.h"
#include "regex/vector/class_run_program.h"
#include "regex/vector/engine_choice.h"

namespace sorvik {

struct CompiledRegex {
  // Never copied or moved: the searcher and finders below point into the
  // record's own strings.
  CompiledRegex() = default;
  CompiledRegex(const CompiledRegex&) = delete;
  CompiledRegex& operator=(const CompiledRegex&) = delete;

  // The pattern's NFA; its size sizes every thread list and visited array
  // of a scratch built for this record.
  NfaProgram program;

  // The bytes with which a match can begin; empty when unknown. The runs
  // skip to them when no empty match is possible.
  ByteSet first_byte_set{};

  std::uint8_t empty_match = 0;  // the pattern can match the empty string
  std::uint8_t matches_any = 0;  // every window matches; answered at once
  // ^ and $ hold at line boundaries inside a window.
  std::uint8_t multi_line = 0;
  // The position after a '\n' that ends the window is no line start.
  std::uint8_t no_line_after_final_newline = 0;
  std::uint8_t unicode = 0;         // word characters are Unicode \w
  std::uint8_t anchored_start = 0;  // a match can only begin at the window start

  // Literals (compileRegex builds the record on the heap).
  std::optional<LiteralSearcher> searcher;  // a hit is a match unless it needs verification
  std::vector<Literal> searcher_literals;   // the list the searcher borrows
  std::string line_needle;                  // '\n' and the literal prefix; empty when none
  std::string required_literal;             // every match holds it; may be empty
  LiteralStrings alternatives;              // every match holds one of them
  LiteralStrings complete_literals;         // the whole pattern: a hit is a match
  NeedleFinder required_finder;             // the required literal, or with -i the folded needle
  ByteSetFinder first_bytes;                // `first_byte_set` laid out for the skip scans
  std::string folded_needle;                // -i: lower-case ASCII bytes every match holds
  NeedleFinder line_finder;                 // for `line_needle`

  // Switches of the compile pipeline, besides those above.
  std::uint8_t assertion_free = 0;  // only consume, split and match instructions
  std::uint8_t vector_ok = 0;       // the vector engines may answer for the program
  std::uint8_t line_split = 0;      // the line switches are on and the program is not line-oriented
  std::uint8_t not_line_mode = 0;   // the line-window switch is off
  std::uint8_t line_oriented = 0;   // every match lies inside one line
  std::uint8_t rare_needle = 0;     // line-oriented with a rare byte in the required needle
  std::uint8_t line_anchored = 0;   // a match can only begin at a line start

  // Deterministic automata, each optional: a complete DFA when the
  // pattern's is small, else the lazy DFA's program (its states are made
  // in each thread's scratch); the reversed program for span searches.
  std::unique_ptr<FullDfa> full_dfa;
  std::unique_ptr<LazyDfaProgram> lazy_program;
  std::unique_ptr<ReverseProgram> reverse_program;

  // The engine the cost model chose, its figures, and the shuffle programs
  // the choice keeps.
  EngineRecord engines;
  // At least min_run consecutive members of one class; not present when
  // the pattern is none, or when its line anchors hold inside a window.
  ClassRunProgram class_run;
  // The span search's lazily built DFAs, forwards and backwards; none
  // where line anchors must hold inside a window.
  std::unique_ptr<SpanDfaProgram> span_dfa;
};

}  // namespace sorvik
