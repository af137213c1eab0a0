/*
 * Maps each match span to its first and last line, and merges spans on the same or adjacent lines
 * into groups, so that each run of lines is printed once. The spans must be ordered by start,
 * because each one is compared only with the last group.
 */
#include "service/searcher/match_groups.h"

#include <algorithm>

namespace sorvik {

std::size_t lastLineOf(std::span<const LineSpan> lines, const MatchSpan& span) {
  return lineIndexAt(lines, span.end > span.start ? span.end - 1 : span.start);
}

std::vector<MatchGroup> matchOffsetsToLines(std::span<const LineSpan> lines, std::span<const MatchSpan> spans,
                                            bool keep_single_lines_apart) {
  std::vector<MatchGroup> groups;
  if (lines.empty()) return groups;
  bool previous_single = false;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const std::uint64_t first = lineIndexAt(lines, spans[i].start);
    const std::uint64_t last = lastLineOf(lines, spans[i]);
    const bool single = first == last;
    bool joins = !groups.empty() && first <= groups.back().last_line + 1;
    // This keeps two one-line spans on consecutive lines in separate groups.
    if (joins && keep_single_lines_apart && single && previous_single && first == groups.back().last_line + 1)
      joins = false;
    if (joins) {
      MatchGroup& group = groups.back();
      group.last_line = std::max(group.last_line, last);
      group.end_match = i + 1;
    } else {
      groups.push_back({first, last, i, i + 1});
    }
    previous_single = single;
  }
  return groups;
}

}  // namespace sorvik
