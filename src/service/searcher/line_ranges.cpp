/*
 * Finds the lines of a byte buffer by their terminator. countByte counts the terminators, sixteen
 * bytes at a time where SSE2 is available, so that splitLineRanges can reserve its views once;
 * lineStartAt and lineEndFrom find the bounds of the line around one offset.
 */
#include "service/searcher/line_ranges.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sorvik {

std::uint64_t countByte(std::span<const std::uint8_t> data, std::uint8_t byte) {
  std::uint64_t count = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(byte));
  // Each block compares all sixteen bytes with the wanted byte, and the movemask gives one bit per
  // equal byte, so its popcount is the block's count. The scalar loop below then finishes the tail
  // of fewer than sixteen bytes.
  for (; i + 16 <= data.size(); i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data.data() + i));
    const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted));
    count += static_cast<std::uint64_t>(__builtin_popcount(static_cast<unsigned>(hits)));
  }
#endif
  for (; i < data.size(); ++i) count += data[i] == byte;
  return count;
}

void splitLineRanges(std::string_view data, char terminator, std::vector<std::string_view>& lines) {
  if (data.empty()) return;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  // One view per terminator, plus one for an unterminated last line; for example "a\nb" has one
  // terminator and reserves two.
  lines.reserve(lines.size() + countByte({bytes, data.size()}, static_cast<std::uint8_t>(terminator)) + 1);
  std::size_t start = 0;
  while (start < data.size()) {
    const void* found = std::memchr(data.data() + start, terminator, data.size() - start);
    const std::size_t end = found ? static_cast<std::size_t>(static_cast<const char*>(found) - data.data())
                                  : data.size();
    lines.push_back(data.substr(start, end - start));
    // After a final terminator, start equals the size, so the loop ends without adding an empty
    // line.
    start = end + 1;
  }
}

std::uint64_t lineStartAt(std::span<const std::uint8_t> data, std::uint64_t position, char terminator) {
  if (position == 0) return 0;
  // Only the bytes before position are searched, so a terminator at position itself belongs to the
  // line that ends there.
  const void* found = memrchr(data.data(), terminator, position);
  return found ? static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(found) - data.data()) + 1 : 0;
}

std::uint64_t lineEndFrom(std::span<const std::uint8_t> data, std::uint64_t position, char terminator) {
  if (position >= data.size()) return data.size();
  const void* found = std::memchr(data.data() + position, terminator, data.size() - position);
  return found ? static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(found) - data.data()) : data.size();
}

}  // namespace sorvik
