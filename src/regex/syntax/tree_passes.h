// The whole-tree passes that run after a parse: case folding and
// carriage-return stripping. Both rewrite class payloads in place and are
// idempotent. The tree is a graph (a bounded repetition refers to its atom
// many times), so each pass visits every node once, without recursion.
#pragma once

#include "platform/error.h"
#include "regex/syntax/regex_arena.h"
#include "regex/syntax/regex_node.h"

namespace sorvik {

// Folds every class under `root`: a byte set by ASCII letter pairs when
// `unicode` is off; with it on, and every code-point class always, by
// Unicode simple case folding (foldClassNode).
Error foldCaseInTree(RegexArena& arena, RegexNode* root, bool unicode);

// Rebuilds a byte set (its bytes read as U+0000..U+00FF) or a code-point
// class with every simple case-folding partner of its members; a byte set
// whose partners leave ASCII becomes a code-point class (k gains U+212A).
Error foldClassNode(RegexArena& arena, RegexNode& node);

// Takes U+000D out of every class under `root`, a literal \r included.
Error stripCarriageReturn(RegexArena& arena, RegexNode* root);

}  // namespace sorvik
