// The literals a pattern's matches hold, read from its parsed and lowered
// trees: the prefilter alternatives (one of them occurs in every match) and
// the complete set (the pattern is nothing but an alternation of plain
// literals, so finding one is finding a match). Neither can claim more
// than the truth: a set that cannot be shown is simply absent.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "regex/analysis/lower_node_tree.h"
#include "regex/literals/literal_strings.h"
#include "regex/syntax/regex_node.h"

namespace sorvik {

// A union of alternative sets past this many literals is given up.
inline constexpr std::size_t kMaxAlternativeLiterals = 64;
// The complete-set walk's bounds: pending alternatives, literals found, and
// literal bytes in all (each literal is bounded by literalOfNode's cap).
inline constexpr std::size_t kMaxLiteralWalkStack = 10000;
inline constexpr std::size_t kMaxCompleteLiterals = 5000;
inline constexpr std::size_t kMaxCompleteLiteralBytes = std::size_t{2} << 20;

// Literals one of which every match of the lowered tree's root contains;
// empty when no such set of at most kMaxAlternativeLiterals is known.
// OutOfMemory is the one error.
Result<LiteralStrings> prefilterAlternatives(const LoweredTree& tree);

// The root's alternatives left to right (through groups), each an exact
// non-empty literal (literalOfNode) without NUL or newline, or none when
// the pattern is not such a set.
Result<std::optional<LiteralStrings>> completeLiteralSet(const RegexNode& root);

}  // namespace sorvik
