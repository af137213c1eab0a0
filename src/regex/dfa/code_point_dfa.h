// The full DFA of a Unicode pattern that holds code-point classes, built
// over whole code points of its classes and then expanded to bytes. Every
// limit simply leaves the DFA out: the pattern keeps its other engines and
// no answer changes.
#pragma once

#include "platform/result.h"
#include "regex/dfa/byte_level_dfa.h"
#include "regex/syntax/regex_node.h"

namespace sorvik {

struct DfaBuildResult {
  bool built = false;
  ByteDfa dfa;  // when built
  // When not built, why: Oversized (too many classes or items; worth a
  // note of its own), TooLarge, Malformed, or the refusal of the tree
  // (HighByteClass, BufferAnchor, WordContext).
  Error left_out = Error::None;
};

// `anchored`: every match must begin at the start of the text. Only
// OutOfMemory is an error; every other outcome is a result.
Result<DfaBuildResult> buildDfa(const RegexNode& root, bool anchored);

}  // namespace sorvik
