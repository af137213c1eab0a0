/*
 * Finds the NUL byte that marks data as binary, and replays a streaming reader's reads to learn
 * how much of the data it would have searched before meeting that NUL.
 */
#include "service/searcher/binary_cut.h"

#include <algorithm>
#include <cstring>

namespace sorvik {

std::optional<std::uint64_t> binaryNulOffset(std::string_view data, std::uint64_t from, bool whole_buffer) {
  if (from >= data.size()) return std::nullopt;
  const void* found = std::memchr(data.data() + from, '\0', data.size() - from);
  if (found == nullptr) return std::nullopt;
  const auto at = static_cast<std::uint64_t>(static_cast<const char*>(found) - data.data());
  // Since at is below the size, this drops any NUL at or past kStreamingReadBytes.
  if (whole_buffer && at >= std::min<std::uint64_t>(data.size(), kStreamingReadBytes)) return std::nullopt;
  return at;
}

std::uint64_t streamingCut(std::string_view data, std::uint64_t nul) {
  const std::uint64_t length = data.size();
  std::uint64_t start = 0;      // where the next read begins
  std::uint64_t line_end = 0;   // one past the last line feed read
  std::uint64_t capacity = kStreamingReadBytes;
  bool first = true;
  for (;;) {
    while (capacity + line_end - start == 0) capacity *= 2;
    // Example: "ab\ncd\0": the first read takes "ab\n", the second holds the NUL at 5, so the cut
    // is 3.
    std::uint64_t n = std::min(capacity + line_end - start, length - start);
    if (first) n = std::min<std::uint64_t>(n, 3);
    if (n == 0) return length;
    if (nul >= start && nul < start + n) return line_end;
    if (const void* last = memrchr(data.data() + start, '\n', n))
      line_end = static_cast<std::uint64_t>(static_cast<const char*>(last) - data.data()) + 1;
    start += n;
    first = false;
  }
}

}  // namespace sorvik
