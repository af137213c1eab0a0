// Making RegexNodes in a parse's arena. Every maker fails with BadPattern
// when the arena's budget is spent (the pattern is too large) and with
// OutOfMemory when the heap is.
#pragma once

#include <cstdint>

#include "platform/result.h"
#include "regex/syntax/byte_set.h"
#include "regex/syntax/class_ranges.h"
#include "regex/syntax/regex_arena.h"
#include "regex/syntax/regex_node.h"

namespace sorvik {

inline Error arenaError(const RegexArena& arena) {
  return arena.overBudget() ? Error::BadPattern : Error::OutOfMemory;
}

// A node of a kind without payload: empty, anchors.
Result<RegexNode*> makeNode(RegexArena& arena, RegexNodeKind kind);
Result<RegexNode*> makeByteSetNode(RegexArena& arena, const ByteSet& set);
Result<RegexNode*> makeLookNode(RegexArena& arena, std::uint8_t code);
Result<RegexNode*> makePairNode(RegexArena& arena, RegexNodeKind kind, RegexNode* left, RegexNode* right);
Result<RegexNode*> makeRepeatNode(RegexArena& arena, RegexNodeKind kind, RegexNode* child, bool lazy);
Result<RegexNode*> makeCaptureNode(RegexArena& arena, RegexNode* child, std::uint32_t index);

// Writes the class into `node`: a code-point class holding an arena copy
// of the canonical ranges when one of them ends at or above U+0080, else a
// byte set of the ranges (an empty list gives the empty set, which matches
// nothing). The list is canonicalised on the way.
Error classToNode(RangeList& list, RegexArena& arena, RegexNode& node);

// The class of one code point, without a working list.
Result<RegexNode*> makeCodePointNode(RegexArena& arena, std::uint32_t code_point);

}  // namespace sorvik
