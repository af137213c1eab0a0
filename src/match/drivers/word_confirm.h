// The -w test of a pattern against a buffer: some match must stand alone
// as a word, no word character right before it and none right after it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "match/drivers/pattern_scratch.h"
#include "match/scan_stop.h"
#include "regex/compiled_pattern.h"

namespace sorvik {

// A regex: each line that matches is walked match by match with the
// confirmation scratch until a span is word-bounded. An empty match is
// skipped when the pattern cannot match the empty string or when it
// touches the end of the match before it. The scratch is of kind 2. False
// once the scratch's stop is reached.
bool wordBoundedRegexMatch(const CompiledPattern& pattern, PatternScratch& scratch,
                           std::span<const std::uint8_t> buffer);

// A fixed string: every occurrence, overlapping ones included, until one
// is word-bounded. An empty needle answers false.
bool wordBoundedLiteralMatch(std::string_view needle, bool unicode, std::span<const std::uint8_t> buffer,
                             ScanStop* stop = nullptr);

// The first word-bounded occurrence of a non-empty needle at or after
// `from`. The bytes passed are charged to `stop` (may be null); none once
// it is reached.
std::optional<std::uint64_t> findWordBoundedLiteral(std::string_view needle, bool unicode,
                                                    std::span<const std::uint8_t> buffer, std::uint64_t from,
                                                    ScanStop* stop = nullptr);

}  // namespace sorvik
