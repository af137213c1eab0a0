// The results of one serviceSearch, behind its cursor: every line the
// collector kept, with copies of its path, bytes and spans in one arena, and
// how far the host has read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "service/api/found_line.h"
#include "service/api/result_arena.h"
#include "service/api/service_allocator.h"

namespace sorvik {

// A kept line: the host's ResultLine but for the spans, which stay pairs
// until the line is read.
struct StoredLine {
  const std::uint8_t* path = nullptr;
  std::uint64_t path_len = 0;
  std::uint64_t line_number = 0;
  const std::uint8_t* line = nullptr;
  std::uint64_t line_len = 0;
  const SpanPair* spans = nullptr;
  std::uint64_t span_count = 0;
  std::uint8_t is_context = 0;
};

// The kept lines in fixed chunks from the set's arena: a line, once kept,
// never moves, and keeping one more never copies the others.
class StoredLines {
 public:
  static constexpr std::size_t kChunkLines = 1024;

  StoredLines(ServiceAllocator allocator, ResultArena& arena) : chunks_(allocator), arena_(arena) {}

  std::uint64_t size() const { return size_; }
  const StoredLine& operator[](std::uint64_t i) const { return chunks_[i / kChunkLines][i % kChunkLines]; }
  // Room for one more line; false when memory is out.
  bool reserveOne();
  // After reserveOne.
  void push(const StoredLine& line) { chunks_[size_ / kChunkLines][size_ % kChunkLines] = line; ++size_; }

 private:
  GrowArray<StoredLine*> chunks_;
  ResultArena& arena_;
  std::uint64_t size_ = 0;
};

struct ResultSet {
  explicit ResultSet(ServiceAllocator from) : allocator(from), arena(from), lines(from, arena) {}

  ServiceAllocator allocator;  // the set itself came from it
  ResultArena arena;           // paths, lines, span pairs and the line chunks
  StoredLines lines;
  std::uint64_t read_index = 0;  // the next line to hand out
  std::uint8_t matched = 0;      // the search reported at least one line
  // The copy of the last line's path, which the next lines of its file share.
  std::span<const std::uint8_t> last_path;
};

// An empty set; null when memory is out.
ResultSet* newResultSet(ServiceAllocator allocator);
// Frees the set and everything it holds; null is ignored.
void freeResultSet(ResultSet* set);

// Copies the line into the set. False when memory is out; no part of the
// line is then kept.
bool keepLine(ResultSet& set, const FoundLine& line);

}  // namespace sorvik
