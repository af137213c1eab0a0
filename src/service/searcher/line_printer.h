// The line printer: selects the matching lines of a buffer split into
// lines, applies the per-file maximum count, surrounds selected lines with
// their context, separates context groups, and writes every printed line
// with its prefix and body into the state's output. It also answers the
// count modes and the files-with-matches mode for line-oriented patterns.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "match/drivers/search_scratch.h"
#include "service/searcher/searcher_state.h"

namespace sorvik {

// Prints the lines (views into state.data, in order, without their
// terminators; line i has number i + 1). Returns the number of selected
// lines; in the count-matches mode the number of matches, and with
// only-matching output and no context the number of matches printed.
// Prints nothing and returns 0 when no scratch can be made for the tests.
std::uint64_t printLines(SearcherState& state, std::string_view path, std::span<const std::string_view> lines);

// One byte per line, 1 where the buffer's line prefilter has a candidate;
// empty when there is no prefilter, under invert or the no-skip switch, or
// when there is no room for the marks.
std::vector<std::uint8_t> markCandidateLines(SearcherState& state, std::span<const std::string_view> lines);

// A line printed whole, as a match or a context line: once per match with
// the per-match lines switch, else its prefix (with the column of its
// first match under the column switch) and its body, replaced when it is a
// match line and a replacement is set.
void printWholeLine(SearcherState& state, SearchScratch& scratch, std::string_view path, std::uint64_t line_number,
                    std::string_view line, bool is_match);

// The only-matching output of a line: one output line per accepted match
// (or per replaced match). Returns the number printed.
std::uint64_t printOnlyMatching(SearcherState& state, SearchScratch& scratch, std::string_view path,
                                std::uint64_t line_number, std::string_view line, bool is_match);

// Whether one test of the whole buffer stands for all its lines: an
// own-engine pattern, no invert, CRLF, NUL-data or no-skip switch, and a
// non-empty buffer.
bool wholeBufferTestFits(const SearcherState& state);

}  // namespace sorvik
