// Releasing what a compiled pattern owns before its record goes: the
// records free themselves when destroyed, and these release the same parts
// early, leaving an empty record that frees nothing more.
#pragma once

#include "regex/compiled_pattern.h"
#include "regex/compiled_regex.h"

namespace sorvik {

// The searcher (before the literal lists it borrows), the needles, the
// program, the literal lists; the finders only borrow and own nothing.
void deinitCompiledRegex(CompiledRegex& regex);

// The own-engine regex, the PCRE2 prefilter, literal, needles and code,
// then the escaped text, the folded needle and the case variants. The literal road's needle is borrowed and not touched.
void deinitCompiledPattern(CompiledPattern& pattern);

}  // namespace sorvik
