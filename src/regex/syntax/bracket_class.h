// Bracket classes ([...]) in both modes of the parser: a set of bytes with
// the Unicode flag off, a set of code points with it on. Both read the same
// syntax: a leading ^, ] first as a literal, ranges, escapes, POSIX items,
// nested classes and the left-to-right set operators && -- ~~.
#pragma once

#include <optional>

#include "platform/result.h"
#include "regex/syntax/byte_set.h"
#include "regex/syntax/code_point_range.h"
#include "regex/syntax/parse_state.h"

namespace sorvik {

// With the position just after the opening '['.
Result<ByteSet> parseByteBracketClass(ParseState& state);
Result<RangeList> parseCodePointBracketClass(ParseState& state);

struct PosixClassItem {
  ByteSet set{};
  bool negated = false;
};

// A [:name:] or [:^name:] item with the position on its '['; none, with the
// position unchanged, when no ":]" closes a run of letters there;
// BadPattern for an unknown name.
Result<std::optional<PosixClassItem>> parsePosixClassItem(ParseState& state);

}  // namespace sorvik
