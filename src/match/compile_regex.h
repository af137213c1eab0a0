// The own engine's compile: a pattern text and its flags become the
// CompiledRegex the matchers read. It sits beside the finders because the
// literal plans and byte rarities it stores come from their source-text
// model.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "regex/compiled_regex.h"
#include "regex/dfa/automaton_selection.h"
#include "regex/syntax/regex_flags.h"

namespace sorvik {

// In order: parse, instruction program, node facts, literals and their
// searcher and finders, the line-start needle, the empty-match walks and
// the switch bytes. The record is built in place on the heap, since its
// finders and searcher point into its own strings. Errors: the parser's
// (BadPattern and its other refusals), TooLarge for a program past its
// instruction cap, OutOfMemory; a searcher refusal only leaves the
// searcher out.
Result<std::unique_ptr<CompiledRegex>> compileRegex(std::string_view text, const RegexFlags& flags);

// The required literal of the text's reading under `flags` (what
// compileRegex stores as required_literal) from the parse and the node
// facts alone, without the program and automata; empty when the text does
// not parse. Errors: OutOfMemory, and the lowering's.
Result<std::string> requiredLiteralOf(std::string_view text, const RegexFlags& flags);

// The same with optional engines left out, for tests that show the
// answers do not depend on them.
Result<std::unique_ptr<CompiledRegex>> compileRegex(std::string_view text, const RegexFlags& flags,
                                                    const EngineOmissions& omit);

}  // namespace sorvik
