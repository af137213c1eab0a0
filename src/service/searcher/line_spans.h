// A buffer's lines as offsets, for the printers that match the whole
// buffer first and find the lines of each match afterwards.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace sorvik {

struct LineSpan {
  std::uint64_t start = 0;  // the line's first byte
  std::uint64_t end = 0;    // its terminator, or the buffer's length
  std::uint64_t next = 0;   // just past the terminator: the next line's start
  bool operator==(const LineSpan&) const = default;
};

// Every line of the data, in order; no empty line after a final
// terminator, and none at all in an empty buffer.
std::vector<LineSpan> splitLineSpans(std::string_view data, char terminator);

// The index of the line that holds `offset`: the last line starting at or
// before it. The lines must not be empty.
std::size_t lineIndexAt(std::span<const LineSpan> lines, std::uint64_t offset);

// The line's bytes without its terminator.
inline std::string_view lineText(std::string_view data, const LineSpan& line) {
  return data.substr(line.start, line.end - line.start);
}

}  // namespace sorvik
