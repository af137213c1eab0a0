// Whole-buffer matches gathered into the runs of lines printed together.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "service/searcher/line_spans.h"
#include "service/searcher/searcher_state.h"

namespace sorvik {

// Lines [first_line, last_line] and matches [first_match, end_match).
struct MatchGroup {
  std::uint64_t first_line = 0;
  std::uint64_t last_line = 0;
  std::uint64_t first_match = 0;
  std::uint64_t end_match = 0;
  bool operator==(const MatchGroup&) const = default;
};

// The line of a span's last byte (of its start when it is empty).
std::size_t lastLineOf(std::span<const LineSpan> lines, const MatchSpan& span);

// The spans (buffer offsets, ordered by start) in groups: a span joins the
// group before it when it starts on or before the line after the group's
// last line. With `keep_single_lines_apart`, a one-line span on the line
// after the group does not join when the span before it is a one-line
// span too. No lines: no groups.
std::vector<MatchGroup> matchOffsetsToLines(std::span<const LineSpan> lines, std::span<const MatchSpan> spans,
                                            bool keep_single_lines_apart);

}  // namespace sorvik
