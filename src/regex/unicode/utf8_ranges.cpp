/*
 * Splits a code-point range into UTF-8 byte-range sequences, keeping the ranges still to split on
 * a small fixed stack inside the iterator. Each call pops one range. narrow then cuts off the
 * surrogate gap, any part with a different encoded length, and any part whose continuation bytes
 * would not span whole 0x80..0xBF blocks, pushing the higher remainder back. What is left encodes
 * to one sequence from its low and high ends. Because the lower piece is returned first and the
 * higher pieces are popped later, sequences come out in ascending order.
 */
#include "regex/unicode/utf8_ranges.h"

#include <cassert>

namespace sorvik {
namespace {

void push(Utf8SequenceIterator& iterator, std::uint32_t lo, std::uint32_t hi) {
  // The splits below push at most seven ranges per pop, and each pushed
  // range is split more finely than the one it came from, so the stack
  // never fills.
  assert(iterator.count < kUtf8PendingRanges);
  // hi is packed into the upper 32 bits and lo into the lower 32, which is how utf8RangeSequences
  // unpacks them.
  iterator.pending[iterator.count++] = (std::uint64_t{hi} << 32) | lo;
}

std::uint8_t encodedLength(std::uint32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

void encode(std::uint32_t c, std::uint8_t length, std::array<std::uint8_t, 4>& out) {
  switch (length) {
    case 1: out[0] = static_cast<std::uint8_t>(c); break;
    case 2:
      out[0] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
      out[1] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
      break;
    case 3:
      out[0] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
      out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
      out[2] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
      break;
    default:
      out[0] = static_cast<std::uint8_t>(0xF0 | (c >> 18));
      out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
      out[2] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
      out[3] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
      break;
  }
}

// Narrows lo..hi until it is one sequence, pushing what is cut off; false
// when nothing of it is left.
bool narrow(Utf8SequenceIterator& iterator, std::uint32_t& lo, std::uint32_t& hi) {
  for (;;) {
    // A range that crosses the surrogates pushes U+E000 and above for later. A range lying inside
    // them becomes empty here, and the piece it pushed is empty too; both are dropped by the lo >
    // hi check.
    if (lo < 0xE000 && hi > 0xD7FF) {
      push(iterator, 0xE000, hi);
      hi = 0xD7FF;
    }
    if (lo > hi) return false;
    bool cut = false;
    // A range that spans more than one encoded length is cut at 0x7F, 0x7FF or 0xFFFF.
    for (std::uint32_t max : {0x7Fu, 0x7FFu, 0xFFFFu}) {
      if (lo <= max && max < hi) {
        push(iterator, max + 1, hi);
        hi = max;
        cut = true;
        break;
      }
    }
    if (cut) continue;
    if (hi < 0x80) return true;
    // For each tail of 6 i bits, the range is cut at a block edge when its low end does not start
    // a block or its high end does not finish one. For example, 0x85..0x7FF is cut to 0x85..0xBF,
    // which gives C2 85..BF, and 0xC0..0x7FF is pushed.
    for (unsigned i = 1; i <= 3 && !cut; ++i) {
      const std::uint32_t m = (std::uint32_t{1} << (6 * i)) - 1;
      if ((lo & ~m) == (hi & ~m)) continue;
      if ((lo & m) != 0) {
        push(iterator, (lo | m) + 1, hi);
        hi = lo | m;
        cut = true;
      } else if ((hi & m) != m) {
        push(iterator, hi & ~m, hi);
        hi = (hi & ~m) - 1;
        cut = true;
      }
    }
    // With no cut left, every tail is a whole block or lies in a single block. 0x80..0x7FF
    // therefore stays whole and gives [C2-DF][80-BF].
    if (!cut) return true;
  }
}

}  // namespace

Utf8SequenceIterator utf8SequencesOf(std::uint32_t lo, std::uint32_t hi) {
  Utf8SequenceIterator iterator;
  push(iterator, lo, hi);
  return iterator;
}

std::optional<Utf8Sequence> utf8RangeSequences(Utf8SequenceIterator& iterator) {
  while (iterator.count > 0) {
    const std::uint64_t top = iterator.pending[--iterator.count];
    std::uint32_t lo = static_cast<std::uint32_t>(top);
    std::uint32_t hi = static_cast<std::uint32_t>(top >> 32);
    if (!narrow(iterator, lo, hi)) continue;
    Utf8Sequence sequence;
    // After narrow, lo and hi have the same encoded length, so their bytes line up position by
    // position.
    sequence.length = encodedLength(lo);
    std::array<std::uint8_t, 4> low{}, high{};
    encode(lo, sequence.length, low);
    encode(hi, sequence.length, high);
    for (std::uint8_t i = 0; i < sequence.length; ++i) sequence.ranges[i] = {low[i], high[i]};
    return sequence;
  }
  return std::nullopt;
}

}  // namespace sorvik
