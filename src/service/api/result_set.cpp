/*
 * keepLine reserves a slot in the chunked line list and copies the path, line bytes and span pairs
 * into the set's arena. It pushes the stored line only after every copy has succeeded, and lines
 * of the same file share one path copy. newResultSet and freeResultSet build and destroy a set in
 * memory from the allocator the set carries.
 */
#include "service/api/result_set.h"

#include <new>
#include <string_view>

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

// The set's copy of the path: the copy made for the line before when the
// path is the same.
const std::uint8_t* pathCopy(ResultSet& set, std::string_view path) {
  const std::string_view last(reinterpret_cast<const char*>(set.last_path.data()), set.last_path.size());
  // A null data pointer means no path was copied yet; a different path is copied afresh and
  // becomes the shared one.
  if (set.last_path.data() != nullptr && last == path) return set.last_path.data();
  const std::uint8_t* copy = copyBytes(set.arena, path.data(), path.size());
  // A failed copy leaves the previous shared path in place.
  if (copy != nullptr) set.last_path = {copy, path.size()};
  return copy;
}

}  // namespace

bool StoredLines::reserveOne() {
  // A chunk is added only when size_ is a multiple of 1024 and every chunk is full: size 2048 with
  // 2 chunks takes a third, size 2050 takes none.
  if (size_ % kChunkLines != 0 || size_ / kChunkLines < chunks_.size()) return true;
  // The chunk list grows before the chunk is allocated, so pushing the chunk pointer cannot then
  // fail.
  if (!chunks_.reserve(chunks_.size() + 1)) return false;
  void* chunk = arena_.allocate(kChunkLines * sizeof(StoredLine), alignof(StoredLine));
  if (chunk == nullptr) return false;
  chunks_.push(static_cast<StoredLine*>(chunk));
  return true;
}

bool keepLine(ResultSet& set, const FoundLine& line) {
  if (!set.lines.reserveOne()) return false;
  const std::size_t span_bytes = arrayBytes(line.spans.size(), sizeof(SpanPair));
  // A span_bytes of 0 with spans present means the byte size overflowed; with no spans, the
  // zero-byte copy below answers null, and that is accepted.
  if (span_bytes == 0 && !line.spans.empty()) return false;
  StoredLine stored;
  stored.path = pathCopy(set, line.path);
  stored.line = copyBytes(set.arena, line.line.data(), line.line.size());
  stored.spans = static_cast<const SpanPair*>(set.arena.copy(line.spans.data(), span_bytes, alignof(SpanPair)));
  if (stored.path == nullptr || stored.line == nullptr || (stored.spans == nullptr && span_bytes != 0)) return false;
  stored.path_len = line.path.size();
  stored.line_number = line.line_number;
  stored.line_len = line.line.size();
  stored.span_count = line.spans.size();
  stored.is_context = line.is_context;
  set.lines.push(stored);
  return true;
}

}  // namespace sorvik
