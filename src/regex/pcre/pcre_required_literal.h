// The required literal of a PCRE-syntax pattern, read off its text: the
// longest run of literal bytes at the top level that every match must
// contain, kept when it has at least three bytes. Anything the scan cannot
// read plainly (groups, classes, escapes other than literal ones, optional
// atoms) only ends a run; a top-level '|' gives no literal at all, and so
// does a pattern whose literal text is not read literally: an option
// setting such as (?i) or (?x), or \Q...\E.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace sorvik {

inline constexpr std::size_t kMinRequiredLiteral = 3;

struct LiteralRuns {
  std::string current;
  std::string longest;
};

enum class QuantifierKind : std::uint8_t {
  None = 0,
  Optional = 1,  // may repeat zero times
  Repeated = 2,  // at least once
};

struct Quantifier {
  std::size_t end = 0;  // after the quantifier and its lazy or possessive suffix
  QuantifierKind kind = QuantifierKind::None;
};

// The quantifier at `pos`, or {pos, None}.
Quantifier parseQuantifier(std::string_view text, std::size_t pos);

// Feeds one literal byte whose text ends at `pos`: the byte joins the run
// unless its quantifier makes it optional or it is not ASCII; a repeated
// byte joins and then ends the run. Returns the position after the
// quantifier, or OutOfMemory.
Result<std::size_t> appendRequiredByte(LiteralRuns& runs, unsigned char byte,
                                       std::string_view text, std::size_t pos);

// The required literal; empty when the pattern has none.
Result<std::string> extractPcreLiteral(std::string_view pattern);

// Whether the text sets options for the rest of its level ((?i), (?-x),
// (?^)...) or quotes with \Q: the bytes then do not stand for themselves.
bool holdsUnscopedOptionOrQuote(std::string_view pattern);

}  // namespace sorvik
