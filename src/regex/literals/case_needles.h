// Exact needles for a case-insensitive pattern, taken from the required
// literal of its case-sensitive reading. In Unicode mode K, S, k and s have
// partners outside ASCII (the Kelvin sign, the long s), so a needle that
// spells them in ASCII would miss matches: they are left out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "regex/analysis/literal_extraction.h"

namespace sorvik {

inline constexpr std::size_t kMaxCaseVariantWindow = 4;

// The longest run (the first among equals) of at least two bytes of
// `literal` that are ASCII and, in Unicode mode, none of K S k s, with its
// letters lower-cased; empty when there is no such run.
Result<std::string> foldedNeedle(std::string_view literal, bool unicode);

// Every upper/lower spelling of the window of min(4, |literal|) bytes with
// the fewest ASCII letters (the first among equals) among the windows that
// are ASCII and, in Unicode mode, free of K S k s: at most 16 needles.
// Empty for a literal of two bytes or fewer or when no window qualifies.
Result<LiteralStrings> caseVariants(std::string_view literal, bool unicode);

}  // namespace sorvik
