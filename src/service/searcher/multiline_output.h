// How the whole-buffer printer writes what it found: lines marked by their
// matches with their context, one output line per match and line, the
// matched pieces, replaced matches or groups, or every line. Each takes
// the lines of state.data and the match spans in buffer offsets (ordered
// by start) and returns the number it reports to the searcher.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "service/searcher/line_spans.h"
#include "service/searcher/match_spans.h"
#include "service/searcher/searcher_state.h"

namespace sorvik {

// Every line of every group marked as a match line with the column of the
// group's first match, printed by printMarkedLines. Returns the number of
// lines marked.
std::uint64_t markGroupLines(SearcherState& state, std::string_view path, std::span<const LineSpan> lines,
                             std::span<const MatchSpan> spans);

// The marked lines (marks[i] != 0) as match lines with their columns, each
// with its before- and after-context (every line under pass-through), a
// group separator between windows that stand apart. Returns the number of
// marked lines.
std::uint64_t printMarkedLines(SearcherState& state, std::string_view path, std::span<const LineSpan> lines,
                               std::span<const std::uint8_t> marks, std::span<const std::uint64_t> columns);

// Per group, its before-context, then for each match every line it
// touches as one match line (column and position of the match there),
// then its after-context up to the next group. Stops writing a match's
// lines once the output budget is reached. Returns the number of lines in
// groups.
std::uint64_t printPerMatchGroups(SearcherState& state, std::string_view path, std::span<const LineSpan> lines,
                                  std::span<const MatchSpan> spans);

// The piece of each match on each line it touches, one output line each.
// Returns the number of matches.
std::uint64_t printMatchPieces(SearcherState& state, std::string_view path, std::span<const LineSpan> lines,
                               std::span<const MatchSpan> spans);

// Each match's replacement, one output line each; nothing without a
// capture program. Returns the number of matches replaced.
std::uint64_t printReplacedMatches(SearcherState& state, std::string_view path, std::span<const LineSpan> lines,
                                   std::span<const MatchSpan> spans);

// Each group's lines with their matches replaced, with context as
// printPerMatchGroups has it; nothing without a capture program. Returns
// the number of lines in groups.
std::uint64_t printReplacedGroups(SearcherState& state, std::string_view path, std::span<const LineSpan> lines,
                                  std::span<const MatchSpan> spans);

// Every line of the buffer, those touched by a match (up to the maximum
// count of runs of touched lines) as match lines, or with the invert
// switch the others. Matches are searched on the view with only the word
// switch of the settings. Returns the number of match lines.
std::uint64_t printEveryLine(SearcherState& state, std::string_view path, const CrlfFreeView& view,
                             std::span<const LineSpan> lines);

}  // namespace sorvik
