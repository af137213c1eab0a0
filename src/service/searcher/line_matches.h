// The tests the line printers and the candidate loop put to one line: is
// it selected, where does its first accepted match start, how many
// accepted matches does it hold. Accepted means as the writers count
// matches (word bounds, empty matches): see service/printers/accepted_matches.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "match/drivers/search_scratch.h"
#include "regex/compiled_pattern.h"
#include "service/searcher/literal_probe.h"
#include "service/searcher/searcher_state.h"
#include "service/walk/search_settings.h"

namespace sorvik {

// The scratch the line tests run on: the state's, else one made for this
// state (kept in state.local_scratch); none when it cannot be made.
SearchScratch* lineTestScratch(SearcherState& state);

// The accepted matches in a tested line (without trailing carriage
// returns in CRLF mode): 0 at once when the probe is present and its
// literal is not in the line. A limit of 0 counts them all; any other limit
// stops the count there.
std::uint64_t lineMatches(const CompiledPattern& pattern, const PrinterSettings& printer, SearchScratch& scratch,
                          const LiteralProbe& probe, std::string_view line, std::uint64_t limit);

// One past the start of the line's first accepted match (its 1-based
// column), or 0. The line is a view into state.data.
std::uint64_t lineHasAcceptedMatch(const SearcherState& state, SearchScratch& scratch, std::string_view line);

// Whether the line is selected: it holds the line probe's literal and a
// match (an accepted one under the word switch), the answer inverted with
// the invert switch.
bool lineIsSelected(const SearcherState& state, SearchScratch& scratch, std::string_view line);

}  // namespace sorvik
