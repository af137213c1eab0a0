#include "service/api/result_set.h"

#include <new>

namespace sorvik {

ResultSet* newResultSet(ServiceAllocator allocator) {
  void* memory = allocator.take(sizeof(ResultSet));
  return memory == nullptr ? nullptr : new (memory) ResultSet(allocator);
}

void freeResultSet(ResultSet* set) {
  if (set == nullptr) return;
  const ServiceAllocator allocator = set->allocator;
  set->~ResultSet();
  allocator.give(set);
}

namespace {

// What an empty path or line points at: no allocation, yet never null for
// a host that hands it to memcpy.
constexpr std::uint8_t kEmptyBytes[1] = {0};

const std::uint8_t* copyBytes(ResultArena& arena, const void* bytes, std::size_t length) {
  if (length == 0) return kEmptyBytes;
  return static_cast<const std::uint8_t*>(arena.copy(bytes, length, 1));
}

}  // namespace

bool keepLine(ResultSet& set, const FoundLine& line) {
  if (!set.lines.reserve(set.lines.size() + 1)) return false;
  const std::size_t span_bytes = arrayBytes(line.spans.size(), sizeof(SpanPair));
  if (span_bytes == 0 && !line.spans.empty()) return false;
  StoredLine stored;
  stored.path = copyBytes(set.arena, line.path.data(), line.path.size());
  stored.line = copyBytes(set.arena, line.line.data(), line.line.size());
  stored.spans = static_cast<const SpanPair*>(set.arena.copy(line.spans.data(), span_bytes, alignof(SpanPair)));
  if (stored.path == nullptr || stored.line == nullptr || (stored.spans == nullptr && span_bytes != 0)) return false;
  stored.path_len = line.path.size();
  stored.line_number = line.line_number;
  stored.line_len = line.line.size();
  stored.span_count = line.spans.size();
  stored.is_context = line.is_context;
  set.lines.push(stored);  // room was reserved above
  return true;
}

}  // namespace sorvik
