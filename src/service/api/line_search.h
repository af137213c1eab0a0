// The search of one file's bytes, line by line: which lines are reported
// (matching ones, or the others under invert), which are shown as context,
// where the per-file limit ends the file, and where the matches of a line
// lie. Shared by the serial loops of both search entries and by the
// parallel workers; each brings its own consumer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "match/drivers/search_scratch.h"
#include "match/scan_stop.h"
#include "platform/result.h"
#include "regex/compiled_pattern.h"
#include "service/api/found_line.h"
#include "service/api/search_request.h"
#include "service/api/service_allocator.h"
#include "service/api/stop_signal.h"

namespace sorvik {

// A line of a file searched with context: content[start, end) and whether it
// is shown.
struct LineRecord {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint8_t mark = 0;  // kHidden, kContext or kReported
};
inline constexpr std::uint8_t kHidden = 0;
inline constexpr std::uint8_t kContext = 1;
inline constexpr std::uint8_t kReported = 2;

// What one searcher reuses from line to line and file to file.
struct LineSearchBuffers {
  explicit LineSearchBuffers(ServiceAllocator allocator) : spans(allocator), lines(allocator) {}
  GrowArray<SpanPair> spans;
  GrowArray<LineRecord> lines;
  // The work since the last look at the stop signal.
  std::uint64_t lines_since_check = 0;
  std::uint64_t bytes_since_check = 0;
  std::uint64_t spans_since_check = 0;
  // What the engines charge within a line; it reads the same signal.
  ScanStop scan;
};

// How far one line's span collection may go: the stop signal (may be
// null), looked at every kStopCheckSpans matches counted in
// `spans_since_check`, the engines' stop (may be null), and the most spans
// the line may keep.
struct SpanBounds {
  const StopSignal* stop = nullptr;
  std::uint64_t* spans_since_check = nullptr;  // needed with a stop signal
  std::uint64_t most = kLineSpanLimit;
  ScanStop* scan = nullptr;
};

struct FileLinesOutcome {
  Error error = Error::None;  // OutOfMemory; nothing is handed on for that line
  bool stop = false;          // the consumer or the stop signal ended the whole search
  bool yielded = false;       // the file handed on at least one line
};

// The span scratch of a regex; none for a plain literal. Errors: OutOfMemory.
Result<std::optional<SearchScratch>> initSearchScratch(const CompiledPattern& pattern);

// Appends the spans of every match in the line, left to right. True when
// all are there, false when the stop signal or the engines' stop ended the
// collection first.
// Errors: OutOfMemory, also for a line with more than `bounds.most` spans.
Result<bool> findAllMatches(const CompiledPattern& pattern, std::span<const std::uint8_t> line,
                            SearchScratch* scratch, GrowArray<SpanPair>& spans, SpanBounds bounds = {});

// Searches one file and hands its result lines to the consumer in line
// order. `stop` (may be null) is looked at as kStopCheckLines,
// kStopCheckBytes and kStopCheckSpans say, and by the engines within a
// line of more than 4 KiB every kScanStopStride units of their work
// (through `buffers.scan`, lent to the scratch for that line); a line
// whose search it cut is not handed on. A line with more than the request's `line_span_limit` spans
// is an OutOfMemory error.
FileLinesOutcome searchFileLines(const CompiledPattern& pattern, SearchScratch* scratch, LineSearchBuffers& buffers,
                                 const SearchRequest& request, const StopSignal* stop, std::string_view path,
                                 std::span<const std::uint8_t> content, LineConsumer consumer);

}  // namespace sorvik
