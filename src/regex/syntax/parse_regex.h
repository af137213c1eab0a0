// The pattern parser: one pattern text in the engine's linear-time syntax
// and its flags become a graph of RegexNodes. Everything the syntax does
// not admit (lookaround, atomic groups, backreferences, bare inline flags,
// a quantifier with nothing to repeat, unbalanced parentheses, unknown
// escapes) is refused with BadPattern; there is no fallback reading.
#pragma once

#include <string_view>

#include "platform/result.h"
#include "regex/syntax/group_names.h"
#include "regex/syntax/regex_arena.h"
#include "regex/syntax/regex_flags.h"
#include "regex/syntax/regex_node.h"

namespace sorvik {

// The root of the pattern's tree, every node of it in `arena`. After the
// parse, in this order: the tree is case-folded (ignore_case), loses U+000D
// from its classes (strip_cr) and is wrapped in word-edge looks (word).
// BadPattern for every refusal, also for nesting deeper than
// kMaxRegexNesting and for a tree past the arena's budget; OutOfMemory
// when the heap is out. The arena may hold partial work after an error.
// When `names` is given, every named group is appended to it as it is
// read (partial after an error); without it names are read and dropped.
Result<RegexNode*> parseRegex(RegexArena& arena, std::string_view pattern, const RegexFlags& flags,
                              GroupNames* names = nullptr);

}  // namespace sorvik
