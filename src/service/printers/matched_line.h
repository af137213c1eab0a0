// The body of a printed line, written after its prefix: the text with its
// matches coloured, the notice that stands for a line past the column
// limit (or its preview), and the writers that print one output line per
// match. Lines are views into state.data, without their terminator; the
// offsets a writer prints are taken from there.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "match/drivers/search_scratch.h"
#include "service/searcher/searcher_state.h"

namespace sorvik {

// The budget test of the per-match writers, made before each output line:
// true, with the budget marked truncated, once what is already written plus
// this file's undecorated output so far reaches the output budget.
bool outputBudgetReached(const SearcherState& state);

// Whether a terminator follows the line in the buffer.
bool lineHasTerminator(const SearcherState& state, std::string_view line);

// The body of one line and its terminator. `positions` are the starts of
// the matches in `text` (or of the replacements in a replaced text), given
// by callers that know them, for the omission notice; `match_count`, when
// not 0, is that notice's count. The column limit counts the terminator
// unless `terminator_not_counted`. A coloured or omitted line always ends
// in the terminator; any other line gets one only when `has_terminator`.
void printMatchedLine(SearcherState& state, std::string_view text, bool is_match,
                      std::span<const std::uint64_t> positions, bool has_terminator, std::uint64_t match_count,
                      bool terminator_not_counted);

// The accepted matches of the line as spans, searched with the state's own
// colouring scratch (made on first need; none can be made: no spans). The
// spans stay valid until the next call.
const std::vector<MatchSpan>& writeColouredMatches(SearcherState& state, std::string_view line);

// The notice of an over-long line: "[Omitted long ...]", or with the
// preview switch its first bytes (matches coloured) and what follows them.
void writeOmittedLine(SearcherState& state, std::string_view text, bool is_match,
                      std::span<const std::uint64_t> positions, std::uint64_t match_count);

// One output line per accepted match of the tested line (the line without
// its trailing carriage returns in CRLF mode): prefix, the matched bytes,
// terminator. Stops when the output budget is reached. Returns the number
// printed.
std::uint64_t writeOnlyMatching(SearcherState& state, SearchScratch& scratch, std::string_view path,
                                std::uint64_t line_number, std::string_view line, std::string_view tested_line,
                                bool is_match);

// The whole line once per accepted match, each time prefixed with that
// match's column and offset; with a replacement, the replaced line once per
// replacement. Stops when the output budget is reached. Returns the number
// of lines printed.
std::uint64_t writePerMatchLines(SearcherState& state, SearchScratch& scratch, std::string_view path,
                                 std::uint64_t line_number, std::string_view line, bool is_match);

}  // namespace sorvik
