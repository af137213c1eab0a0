// The one string a pattern tree matches, when it is only byte sets of one
// byte, classes of one code point, concatenations and groups; compilers
// build complete literal sets from it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/result.h"
#include "regex/syntax/code_point_range.h"
#include "regex/syntax/regex_node.h"

namespace sorvik {

// A literal past this many bytes is not spelled out (x{1000}{1000}{1000}
// would be a gigabyte); the tree then counts as having none.
inline constexpr std::size_t kMaxNodeLiteral = std::size_t{1} << 20;

// None for every other tree (empty, anchors, looks, alternations,
// repetitions, a set of two bytes). OutOfMemory is the one error.
Result<std::optional<std::string>> literalOfNode(const RegexNode& node);

// The UTF-8 bytes of a class holding exactly one code point; none for any
// other class and for a surrogate or a value past U+10FFFF.
std::optional<std::string> codePointLiteral(std::span<const CodePointRange> ranges);

}  // namespace sorvik
