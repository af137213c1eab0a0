/*
 * Turns a buffer into ordered offset records of each line's start, terminator and next start, and
 * finds by binary search the line that holds a byte offset. lineIndexAt relies on the records
 * staying ordered by start.
 */
#include "service/searcher/line_spans.h"

#include <algorithm>
#include <cstring>

#include "service/printers/accepted_matches.h"
#include "service/searcher/line_ranges.h"

namespace sorvik {

std::vector<LineSpan> splitLineSpans(std::string_view data, char terminator) {
  std::vector<LineSpan> lines;
  if (data.empty()) return lines;
  lines.reserve(countByte(byteSpan(data), static_cast<std::uint8_t>(terminator)) + 1);
  std::uint64_t start = 0;
  while (start < data.size()) {
    const void* found = std::memchr(data.data() + start, terminator, data.size() - start);
    if (found == nullptr) {
      // An unterminated last line has end equal to next, which is how callers tell that no
      // terminator follows.
      lines.push_back({start, data.size(), data.size()});
      break;
    }
    const auto end = static_cast<std::uint64_t>(static_cast<const char*>(found) - data.data());
    lines.push_back({start, end, end + 1});
    start = end + 1;
  }
  return lines;
}

std::size_t lineIndexAt(std::span<const LineSpan> lines, std::uint64_t offset) {
  // upper_bound finds the first line that starts after the offset, and the line before it holds
  // the offset. With starts 0, 4, 9 and offset 5, after points at 9 and the index is 1.
  const auto after = std::upper_bound(lines.begin(), lines.end(), offset,
                                      [](std::uint64_t value, const LineSpan& line) { return value < line.start; });
  return after == lines.begin() ? 0 : static_cast<std::size_t>(after - lines.begin()) - 1;
}

}  // namespace sorvik
