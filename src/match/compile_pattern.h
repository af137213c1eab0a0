// A PatternSpec becomes a CompiledPattern by one of its roads: a fixed
// string without -i keeps its text and a byte-pair plan; a pattern that
// asks for PCRE2 is compiled by PCRE2 with an own-engine prefilter in
// front; everything else goes through the own engine (a fixed -i string
// escaped first). Beside
// the finders for the same reason as compileRegex: the plan comes from
// their source-text model.
//
// The rooms of this layer, from a compiled pattern to an answer:
//   literals/  literal finders with their vector kernels, the rare-pair plan
//              and its calibration, first-byte skips, literal-set scans
//   nfa/       the thread-list NFA and its scratch
//   dfa/       full-DFA scans, the lazy DFA cache, the span DFA, the
//              automaton rungs of the match ladders
//   vector/    class-run, bit-sliced and shuffle scans with their per-path
//              kernels
//   pcre/      the PCRE2 drivers and scratches
//   drivers/   is-match drivers, the span search, word confirmation, the
//              per-pattern test and scratches
//   muster/    the pattern set, its scans and attribution, and the
//              `patterns` worker, tasks and rows
// The compile entry points (this header, compileRegex, the PCRE2 road)
// stay here.
#pragma once

#include "platform/result.h"
#include "regex/compiled_pattern.h"
#include "regex/dfa/automaton_selection.h"
#include "regex/pattern_spec.h"
#include "regex/syntax/regex_flags.h"

namespace sorvik {

// The flags the own engine reads a pattern's text with.
RegexFlags ownEngineFlags(const CompiledPattern& pattern);

// Errors: OutOfMemory, and Unsupported for every refusal of the own engine
// (a syntax error, a lookaround, a program past its cap) and of PCRE2.
// The pattern's text must outlive the result.
Result<CompiledPattern> compilePattern(const PatternSpec& spec);

// The same with engines left out of the own engine's regex, for tests.
Result<CompiledPattern> compilePattern(const PatternSpec& spec, const EngineOmissions& omit);

}  // namespace sorvik
