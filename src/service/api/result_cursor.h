// The host's handle on a result set: the set, and the MatchSpan array that
// every read refills, so reading allocates only when a line has more spans
// than any line before it. Opaque to the host; one thread reads it at a time.
#pragma once

#include "service/api/result_set.h"
#include "service/api/service_allocator.h"
#include "sorvik/service.h"

struct ResultCursor {
  explicit ResultCursor(sorvik::ResultSet* results) : set(results), spans(results->allocator) {}

  sorvik::ResultSet* set;
  sorvik::GrowArray<MatchSpan> spans;
};

namespace sorvik {

// A cursor over the set, allocated from the set's allocator; null when memory
// is out (the set is then still the caller's).
ResultCursor* newResultCursor(ResultSet* set);

// The host's form of a line: spans as MatchSpan records pointing into it.
MatchSpan matchSpanOf(const std::uint8_t* line, const SpanPair& pair);
ResultLine resultLineOf(const StoredLine& line, const MatchSpan* spans);
ResultLine resultLineOf(const FoundLine& line, const MatchSpan* spans);

}  // namespace sorvik
