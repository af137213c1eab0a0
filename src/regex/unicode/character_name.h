// Character names for \N{...}: the stored names and aliases of Unicode
// 16.0, plus the names given by rule (CJK and Tangut ideographs by hex
// value, Hangul syllables from their jamo).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace sorvik {

// The code point of a character name. ASCII letters match without case;
// blanks, hyphens and underscores must be exact. None for an unknown name,
// and at once, without a search, for an empty one or one longer than the
// longest stored name (88 bytes).
std::optional<std::uint32_t> lookupCharacterName(std::string_view name);

}  // namespace sorvik
