// Matches replaced by a replacement text whose "$" references name capture
// groups: "$1", "$name", "${name}", "$$" for a dollar sign. Replacement
// needs the capture program of state.capture; without one a line stays as
// it is and the only-matching replacement writer finds nothing to print.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "service/searcher/searcher_state.h"

namespace sorvik {

struct ReplacementResult {
  std::string text;
  std::vector<std::uint64_t> offsets;  // where each inserted replacement starts in `text`
};

// The slots of one capture search, sized for the program (at least group
// 0), all unset.
std::vector<std::uint64_t> captureSlots(const CaptureSearcher& capture);

// The line with every accepted match replaced; the bytes between matches,
// and the line's trailing carriage returns in CRLF mode, are kept.
ReplacementResult replaceMatches(SearcherState& state, std::string_view replacement, std::string_view line);

// Appends the replacement to `out` with its references expanded from one
// match: `slots` hold the start and end of each group (2g, 2g + 1) in
// `line`. A reference to a group that does not exist, was not captured or
// took no part in the match expands to nothing; "$" not followed by a
// reference stays "$". A run of digits is a group number, any other run of
// letters, digits and '_' a name, resolved by state.capture.
void interpolateReplacement(const SearcherState& state, std::string& out, std::string_view replacement,
                            std::string_view line, std::span<const std::uint64_t> slots);

// Only-matching output with replacements: for each accepted match, the
// prefix, the replacement expanded from its groups and the terminator.
// Returns the number of lines printed.
std::uint64_t writeReplacedMatches(SearcherState& state, std::string_view path, std::uint64_t line_number,
                                   std::string_view line, bool is_match);

}  // namespace sorvik
