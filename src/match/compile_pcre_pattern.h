// The PCRE2 road of pattern compilation: PCRE2 compiles (and JIT-compiles)
// the pattern, and the own engine puts what it can in front of it — a
// required literal read off the text, and a prefilter compiled from a
// widened own-syntax rewrite that matches a superset, with its literals.
#pragma once

#include "platform/result.h"
#include "regex/compiled_pattern.h"
#include "regex/pattern_spec.h"

namespace sorvik {

// Errors: OutOfMemory, and Unsupported when PCRE2 refuses the text (its
// message is then in pcre2CompileMessage() of the calling thread). With
// `word` PCRE2 gets the word-bounded wrapper while the literal and the
// prefilter come from the bare text. A prefilter that cannot be made is
// no error; the pattern runs on PCRE2 alone.
Result<CompiledPattern> compilePcrePattern(const PatternSpec& spec);

}  // namespace sorvik
