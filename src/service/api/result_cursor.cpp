/*
 * The C read entries hand out stored lines one at a time or in batches. They turn each line's span
 * pairs into MatchSpan records in the cursor's reused array, and they move the set's read index
 * only after a read succeeds. What a read hands out points into that array and into the set's
 * arena, so it holds until the next read or resultsFree.
 */
#include "service/api/result_cursor.h"

#include <algorithm>
#include <new>
#include <optional>

#include "service/api/entry_codes.h"

namespace sorvik {
namespace {

// Appends the MatchSpan records of the line's pairs; room was reserved.
void appendSpans(GrowArray<MatchSpan>& out, const StoredLine& line) {
  for (std::uint64_t i = 0; i < line.span_count; ++i) out.push(matchSpanOf(line.line, line.spans[i]));
}

// The total span count of lines [from, from + count), or nothing when its
// MatchSpan records would not fit in memory.
std::optional<std::size_t> spanTotal(const ResultSet& set, std::uint64_t from, std::uint64_t count) {
  std::size_t total = 0;
  for (std::uint64_t i = from; i < from + count; ++i)
    if (__builtin_add_overflow(total, set.lines[i].span_count, &total)) return std::nullopt;
  // arrayBytes answers 0 on overflow, so a nonzero total whose record bytes cannot be represented
  // fails here instead of in reserve.
  if (total != 0 && arrayBytes(total, sizeof(MatchSpan)) == 0) return std::nullopt;
  return total;
}

}  // namespace

ResultCursor* newResultCursor(ResultSet* set) {
  void* memory = set->allocator.take(sizeof(ResultCursor));
  return memory == nullptr ? nullptr : new (memory) ResultCursor(set);
}

MatchSpan matchSpanOf(const std::uint8_t* line, const SpanPair& pair) {
  MatchSpan span;
  // The pair (4, 9) gives match = line + 4, match_len 5, start 4, end 9.
  span.match = line + pair.start;
  span.match_len = pair.end - pair.start;
  span.start = pair.start;
  span.end = pair.end;
  return span;
}

ResultLine resultLineOf(const StoredLine& line, const MatchSpan* spans) {
  ResultLine out;
  out.path = line.path;
  out.path_len = line.path_len;
  out.line_number = line.line_number;
  out.line = line.line;
  out.line_len = line.line_len;
  out.spans = spans;
  out.span_count = line.span_count;
  out.is_context = line.is_context;
  return out;
}

ResultLine resultLineOf(const FoundLine& line, const MatchSpan* spans) {
  StoredLine stored;
  // Wraps the FoundLine in an uncopied StoredLine so both forms share one conversion; its spans
  // stay null because the MatchSpan array is passed in.
  stored.path = reinterpret_cast<const std::uint8_t*>(line.path.data());
  stored.path_len = line.path.size();
  stored.line_number = line.line_number;
  stored.line = line.line.data();
  stored.line_len = line.line.size();
  stored.span_count = line.spans.size();
  stored.is_context = line.is_context;
  return resultLineOf(stored, spans);
}

}  // namespace sorvik

using sorvik::ResultSet;
using sorvik::StoredLine;

// A read that cannot get room for its spans answers -2 and leaves its lines
// unread: the host may free memory and read them again.
extern "C" int resultsNext(ResultCursor* cursor, ResultLine* out) {
  if (cursor == nullptr || out == nullptr) return sorvik::kBadArgument;
  ResultSet& set = *cursor->set;
  if (set.read_index >= set.lines.size()) return sorvik::kNothing;
  const StoredLine& line = set.lines[set.read_index];
  // The array is cleared before reserving, so growing copies nothing and the previous read's
  // records are gone.
  cursor->spans.clear();
  if (!cursor->spans.reserve(line.span_count) ||
      (line.span_count != 0 && sorvik::arrayBytes(line.span_count, sizeof(MatchSpan)) == 0))
    return sorvik::kFailed;
  sorvik::appendSpans(cursor->spans, line);
  *out = sorvik::resultLineOf(line, cursor->spans.data());
  ++set.read_index;
  return sorvik::kProduced;
}

extern "C" int resultsNextBatch(ResultCursor* cursor, ResultLine* out, size_t want, size_t* got) {
  if (cursor == nullptr || got == nullptr) return sorvik::kBadArgument;
  *got = 0;
  if (want == 0) return sorvik::kNothing;
  if (out == nullptr) return sorvik::kBadArgument;
  ResultSet& set = *cursor->set;
  const std::uint64_t left = set.lines.size() - set.read_index;
  if (left == 0) return sorvik::kNothing;
  // want 10 with 3 lines left reads 3.
  const std::uint64_t count = std::min<std::uint64_t>(want, left);
  const std::optional<std::size_t> total = sorvik::spanTotal(set, set.read_index, count);
  cursor->spans.clear();
  // All spans of the batch are reserved at once, so no push reallocates and the pointers taken in
  // the loop stay valid; a failure reads nothing.
  if (!total || !cursor->spans.reserve(*total)) return sorvik::kFailed;
  for (std::uint64_t i = 0; i < count; ++i) {
    const StoredLine& line = set.lines[set.read_index + i];
    // first is the line's offset in the shared array: lines of 2 and 3 spans get records 0–1 and
    // 2–4.
    const std::size_t first = cursor->spans.size();
    sorvik::appendSpans(cursor->spans, line);
    out[i] = sorvik::resultLineOf(line, line.span_count == 0 ? nullptr : cursor->spans.data() + first);
  }
  set.read_index += count;
  *got = count;
  return sorvik::kProduced;
}

extern "C" int resultsAnyMatch(const ResultCursor* cursor) {
  if (cursor == nullptr) return sorvik::kBadArgument;
  return cursor->set->matched ? 1 : 0;
}

extern "C" void resultsFree(ResultCursor* cursor) {
  if (cursor == nullptr) return;
  // The allocator is read before the cursor is destroyed; the set freed last owns the arena, so
  // every path and line handed out goes with it.
  ResultSet* set = cursor->set;
  const sorvik::ServiceAllocator allocator = set->allocator;
  cursor->~ResultCursor();
  allocator.give(cursor);
  sorvik::freeResultSet(set);
}
