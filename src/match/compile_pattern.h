// A PatternSpec becomes a CompiledPattern by one of its roads: a fixed
// string without -i keeps its text and a byte-pair plan; a pattern that
// asks for PCRE2 is compiled by PCRE2 with an own-engine prefilter in
// front; everything else goes through the own engine (a fixed -i string
// escaped first). Beside
// the finders for the same reason as compileRegex: the plan comes from
// their source-text model.
#pragma once

#include "platform/result.h"
#include "regex/automaton_selection.h"
#include "regex/compiled_pattern.h"
#include "regex/pattern_spec.h"

namespace sorvik {

// Errors: OutOfMemory, and Unsupported for every refusal of the own engine
// (a syntax error, a lookaround, a program past its cap) and of PCRE2.
// The pattern's text must outlive the result.
Result<CompiledPattern> compilePattern(const PatternSpec& spec);

// The same with engines left out of the own engine's regex, for tests.
Result<CompiledPattern> compilePattern(const PatternSpec& spec, const EngineOmissions& omit);

}  // namespace sorvik
