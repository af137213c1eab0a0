// Unicode properties by name: the \p{..} and \P{..} escapes, the Unicode
// \d \s \w classes, and the lookup other subsystems use to get the ranges
// of a category or property. All tables are static; a lookup never
// allocates.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "platform/error.h"
#include "regex/syntax/class_ranges.h"
#include "regex/syntax/code_point_range.h"

namespace sorvik {

// The canonical ranges of a general category, script or binary property,
// or of "Any". Names match loosely (ASCII case, blanks, '-' and '_' are
// ignored); "gc=", "sc=" and their long keys may prefix the name and do not
// narrow the search. None for an unknown name.
std::optional<std::span<const CodePointRange>> lookupUnicodeProperty(std::string_view name);

// Appends \d, \s or \w in Unicode mode, or the negation of the class for
// D, S, W (through appendNegatedClass). BadPattern for any other letter.
Error perlClassRanges(ClassFlags flags, RangeList& destination, char letter);

// Reads the property name of a \p or \P escape from pattern[position...]
// (`position` is the byte after the 'p' or 'P' and moves past the name):
// a braced name, or a single ASCII letter. Appends the property's ranges,
// negated through appendNegatedClass when `negated`. BadPattern for a
// missing or unknown name.
Error parsePropertyEscape(std::string_view pattern, std::size_t& position, ClassFlags flags,
                          RangeList& destination, bool negated);

}  // namespace sorvik
