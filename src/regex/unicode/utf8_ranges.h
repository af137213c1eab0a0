// Splitting a range of code points into the UTF-8 byte-range sequences that
// encode exactly its scalar values: [C2-DF][80-BF] and the like, so an
// automaton over bytes can stand for a class of code points.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace sorvik {

struct Utf8ByteRange {
  std::uint8_t lo = 0;
  std::uint8_t hi = 0;
};

// A byte string matches when it has exactly `length` bytes and byte i lies
// in ranges[i]; only the first `length` entries are meaningful.
struct Utf8Sequence {
  std::array<Utf8ByteRange, 4> ranges{};
  std::uint8_t length = 0;  // 1 to 4
};

inline constexpr std::size_t kUtf8PendingRanges = 16;

// The ranges still to split, each (low, high) in one word, low in the low
// half. Owns nothing; one iterator serves one range.
struct Utf8SequenceIterator {
  std::array<std::uint64_t, kUtf8PendingRanges> pending{};
  std::uint32_t count = 0;
};

// An iterator over lo..hi (both at most U+10FFFF; lo above hi is empty).
Utf8SequenceIterator utf8SequencesOf(std::uint32_t lo, std::uint32_t hi);

// The next sequence, in ascending code-point order; none once the range is
// exhausted. Surrogates are never covered. The sequences are disjoint.
std::optional<Utf8Sequence> utf8RangeSequences(Utf8SequenceIterator& iterator);

}  // namespace sorvik
