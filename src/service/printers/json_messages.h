// The messages of the searcher's JSON lines, one JSON object to a line
// with no white space and the keys in a fixed order: "begin" with the
// path, "match" and "context" with a line (or group of lines) and its
// submatches, "end" with the file's statistics. Each byte string (path,
// lines, matched bytes) is a data value: {"text":...} when it is
// well-formed UTF-8, else {"bytes":...} in Base64.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "service/walk/walk_worker.h"

namespace sorvik {

// The data value of the bytes.
void writeJsonData(std::string& out, std::string_view bytes);

// {"type":<type>,"data":{"path":<path value> — the start every message
// shares; `path_value` is the path's data value, rendered once per file.
void writeJsonHead(std::string& out, std::string_view type, std::string_view path_value);

// The head, then "lines", "line_number", "absolute_offset" and the opening
// of the "submatches" array; the caller writes the submatches and closes
// the message with "]}}\n".
void writeJsonLines(std::string& out, std::string_view type, std::string_view path_value, std::string_view text,
                    std::uint64_t line_number, std::uint64_t absolute_offset);

// The submatch of the bytes [start, end) of `base`, its offsets written
// relative to `origin`; a comma before it unless it is the first (index 0).
void writeJsonSubmatch(std::string& out, std::string_view base, std::uint64_t start, std::uint64_t end,
                       std::uint64_t origin, std::uint64_t index);

// What the "end" message tells of one file.
struct JsonFileSummary {
  std::uint64_t bytes_searched = 0;
  std::uint64_t matched_lines = 0;
  std::uint64_t matches = 0;
  std::optional<std::uint64_t> binary_offset;  // the NUL that cut the search
};

// The "end" message. The file's printed bytes are those of `out` from
// `message_start` (its length before "begin") on; they are added to the
// totals' bytes_printed and written in the message, which does not count
// itself.
void writeJsonEnd(std::string& out, std::string_view path_value, JsonTotals& totals, std::uint64_t message_start,
                  const JsonFileSummary& summary);

}  // namespace sorvik
