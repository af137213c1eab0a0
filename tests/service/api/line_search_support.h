// Helpers of the line search and result handle tests: an allocator that
// runs out on cue, a consumer that writes lines down as the driver prints
// them, and one file searched with a request built from option letters.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "match/driver_test_support.h"
#include "service/api/line_search.h"
#include "sorvik/service.h"

namespace sorvik::testing {

// The C heap, refusing every allocation after the first `budget` ones and
// every one larger than `largest` bytes.
struct RationedHeap {
  std::size_t budget = SIZE_MAX;
  std::size_t largest = SIZE_MAX;
  std::size_t taken = 0;

  ServiceAllocator allocator() {
    ServiceAllocator out;
    out.allocate = [](void* context, std::size_t bytes) -> void* {
      auto* heap = static_cast<RationedHeap*>(context);
      if (heap->taken >= heap->budget || bytes > heap->largest) return nullptr;
      ++heap->taken;
      return std::malloc(bytes);
    };
    out.release = [](void*, void* memory) { std::free(memory); };
    out.context = this;
    return out;
  }
};

// "line_number is_context spans text", spans "s-e,s-e" or "-".
inline std::string describe(const FoundLine& line) {
  std::string out = std::to_string(line.line_number) + " " + std::to_string(line.is_context) + " ";
  if (line.spans.empty()) out += "-";
  for (std::size_t i = 0; i < line.spans.size(); ++i)
    out += (i ? "," : "") + std::to_string(line.spans[i].start) + "-" + std::to_string(line.spans[i].end);
  out += " ";
  out.append(reinterpret_cast<const char*>(line.line.data()), line.line.size());
  return out;
}

// A host's line the same way, path first; checks each span's pointer and
// length against its offsets.
inline std::string describe(const ResultLine& line) {
  std::string out(reinterpret_cast<const char*>(line.path), line.path_len);
  out += " " + std::to_string(line.line_number) + " " + std::to_string(line.is_context) + " ";
  if (line.span_count == 0) out += "-";
  for (std::uint64_t i = 0; i < line.span_count; ++i) {
    const MatchSpan& span = line.spans[i];
    EXPECT_EQ(span.match, line.line + span.start);
    EXPECT_EQ(span.match_len, span.end - span.start);
    out += (i ? "," : "") + std::to_string(span.start) + "-" + std::to_string(span.end);
  }
  out += " ";
  out.append(reinterpret_cast<const char*>(line.line), line.line_len);
  return out;
}

struct LineLog {
  std::vector<std::string> lines;
  std::size_t stop_after = SIZE_MAX;  // answers stop once this many are logged

  LineConsumer consumer() {
    LineConsumer out;
    out.take = [](void* context, const FoundLine& line) {
      auto* log = static_cast<LineLog*>(context);
      log->lines.push_back(describe(line));
      return log->lines.size() >= log->stop_after;
    };
    out.context = this;
    return out;
  }
};

// Request options by letter as the driver spells them: F fixed, i ignore
// case, w word, a ASCII, v invert; context and max_count by field.
struct LineQuery {
  std::string pattern = {};
  std::string options = {};
  std::uint64_t before = 0;
  std::uint64_t after = 0;
  std::optional<std::uint64_t> max_count = {};
};

inline SearchRequest requestOf(const LineQuery& query, ServiceAllocator allocator = cHeapAllocator()) {
  RequestOptions options;
  for (char c : query.options) {
    if (c == 'F') options.flags |= option::kFixedString;
    if (c == 'i') options.flags |= option::kIgnoreCase;
    if (c == 'w') options.flags |= option::kWord;
    if (c == 'a') options.flags |= option::kAscii;
    if (c == 'v') options.flags |= option::kInvert;
  }
  if (query.max_count) {
    options.flags |= option::kMaxCount;
    options.max_count = *query.max_count;
  }
  options.before_context = query.before;
  options.after_context = query.after;
  return makeSearchRequest(query.pattern.data(), query.pattern.size(), options, allocator);
}

// The pattern as the service compiles a request (no smart case here).
inline std::unique_ptr<DriverPattern> patternOf(const SearchRequest& request) {
  std::string letters;
  if (request.fixed_string) letters += 'F';
  if (request.ignore_case) letters += 'i';
  if (request.word) letters += 'w';
  if (request.unicode) letters += 'u';
  return driverPattern(request.pattern, letters);
}

struct FileSearchRun {
  std::vector<std::string> lines;
  FileLinesOutcome outcome;
};

inline FileSearchRun searchText(const LineQuery& query, std::string_view content, const StopSignal* stop = nullptr,
                                ServiceAllocator allocator = cHeapAllocator(), std::size_t stop_after = SIZE_MAX) {
  FileSearchRun run;
  const SearchRequest request = requestOf(query, allocator);
  std::unique_ptr<DriverPattern> pattern = patternOf(request);
  if (pattern == nullptr) return run;
  LineSearchBuffers buffers(allocator);
  LineLog log;
  log.stop_after = stop_after;
  SearchScratch* scratch = pattern->pattern.compiled ? &pattern->search : nullptr;
  run.outcome = searchFileLines(pattern->pattern, scratch, buffers, request, stop, "f", textBytes(content),
                                log.consumer());
  run.lines = std::move(log.lines);
  return run;
}

}  // namespace sorvik::testing
