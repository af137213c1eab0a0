// A result line on its way from the line search to a consumer: the result
// collector of a cursor, a host callback or a parallel worker's list. It
// points into the file's content and into the searcher's span array, so a
// consumer that keeps it copies what it needs.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace sorvik {

// A match within its line: half-open byte offsets.
struct SpanPair {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

struct FoundLine {
  std::string_view path;
  std::uint64_t line_number = 0;  // from 1
  std::span<const std::uint8_t> line;  // without its line feed
  std::span<const SpanPair> spans;
  std::uint8_t is_context = 0;
};

// Takes one line; answers true to stop the whole search.
struct LineConsumer {
  bool (*take)(void* context, const FoundLine& line) = nullptr;
  void* context = nullptr;

  bool operator()(const FoundLine& line) const { return take(context, line); }
};

}  // namespace sorvik
