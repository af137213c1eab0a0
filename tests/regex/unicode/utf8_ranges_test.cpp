/*
 * Checks how a code point range splits into UTF-8 byte-range sequences. utf8SequencesOf sets up an
 * iterator, and each utf8RangeSequences call yields the next sequence until it returns an empty
 * optional. The exhaustive check enumerates every byte string each sequence accepts, decodes it
 * strictly and marks the scalar it names. Gaps, overlaps, invalid encodings and out-of-order
 * output therefore all fail.
 */
#include "regex/unicode/utf8_ranges.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace sorvik {
namespace {

// Prints one bracket per byte position, "[XX]" for a single byte and "[XX-YY]" for a span, e.g.
// "[C2-DF][80-BF]"; the 16-byte buffer fits the longest form plus its terminator.
std::string text(const Utf8Sequence& sequence) {
  std::string out;
  char buffer[16];
  for (std::uint8_t i = 0; i < sequence.length; ++i) {
    const Utf8ByteRange r = sequence.ranges[i];
    if (r.lo == r.hi) std::snprintf(buffer, sizeof buffer, "[%02X]", r.lo);
    else std::snprintf(buffer, sizeof buffer, "[%02X-%02X]", r.lo, r.hi);
    out += buffer;
  }
  return out;
}

std::vector<std::string> sequencesOf(std::uint32_t lo, std::uint32_t hi) {
  std::vector<std::string> out;
  Utf8SequenceIterator iterator = utf8SequencesOf(lo, hi);
  while (std::optional<Utf8Sequence> sequence = utf8RangeSequences(iterator)) out.push_back(text(*sequence));
  return out;
}

// Strict decoding of exactly `length` bytes; -1 when they are no scalar.
std::int64_t decode(const std::uint8_t* bytes, unsigned length) {
  // Smallest scalar each length may carry, indexed by length; a value below it is an overlong
  // form, e.g. C0 80 decodes to 0, under 0x80, and returns -1.
  static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  std::uint32_t c;
  if (length == 1) return bytes[0] < 0x80 ? bytes[0] : -1;
  if (length == 2 && (bytes[0] & 0xE0) == 0xC0) c = bytes[0] & 0x1F;
  else if (length == 3 && (bytes[0] & 0xF0) == 0xE0) c = bytes[0] & 0x0F;
  else if (length == 4 && (bytes[0] & 0xF8) == 0xF0) c = bytes[0] & 0x07;
  else return -1;
  for (unsigned i = 1; i < length; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return -1;
    c = (c << 6) | (bytes[i] & 0x3F);
  }
  // Also rejects values past 0x10FFFF and surrogates: ED A0 80 decodes to 0xD800 and gives -1,
  // which the caller's lower-bound assertion then fails.
  if (c < kMin[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
  return c;
}

// Every byte string each sequence matches, decoded: each must be a scalar
// of lo..hi, each such scalar met once, in ascending order of sequence.
void expectExactCover(std::uint32_t lo, std::uint32_t hi) {
  SCOPED_TRACE(testing::Message() << std::hex << lo << ".." << hi);
  std::vector<std::uint8_t> seen(0x110000, 0);
  Utf8SequenceIterator iterator = utf8SequencesOf(lo, hi);
  std::int64_t last_high = -1;
  while (std::optional<Utf8Sequence> sequence = utf8RangeSequences(iterator)) {
    ASSERT_GE(sequence->length, 1);
    ASSERT_LE(sequence->length, 4);
    std::uint8_t bytes[4];
    std::int64_t first = -1;
    std::int64_t last = -1;
    // The lambda takes itself as a parameter so it can recurse. It fills positions depth-first
    // with each byte ascending, and UTF-8 byte order follows scalar order, so first ends as the
    // sequence's smallest scalar and last as its largest.
    auto walk = [&](auto& self, unsigned at) -> void {
      if (at == sequence->length) {
        const std::int64_t c = decode(bytes, at);
        ASSERT_GE(c, lo) << text(*sequence);
        ASSERT_LE(c, hi) << text(*sequence);
        ASSERT_EQ(seen[c], 0) << "covered twice: " << c;
        seen[c] = 1;
        if (first < 0) first = c;
        last = c;
        return;
      }
      for (unsigned b = sequence->ranges[at].lo; b <= sequence->ranges[at].hi; ++b) {
        bytes[at] = static_cast<std::uint8_t>(b);
        self(self, at + 1);
      }
    };
    walk(walk, 0);
    // Every scalar of this sequence must lie above every scalar of the one before, so sequences
    // come out ascending and never interleave.
    ASSERT_GT(first, last_high) << "out of order: " << text(*sequence);
    last_high = last;
  }
  // Surrogates must stay unseen and every other scalar of lo..hi seen exactly once; the 0x10FFFF
  // bound keeps c inside seen.
  for (std::uint32_t c = lo; c <= hi && c <= 0x10FFFF; ++c) {
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    ASSERT_EQ(seen[c], surrogate ? 0 : 1) << "code point " << std::hex << c;
  }
}

TEST(Utf8RangeSequences, CoverEveryScalarValueOnce) { expectExactCover(0, 0x10FFFF); }

TEST(Utf8RangeSequences, CoverRangesAroundEveryEncodingEdge) {
  const std::uint32_t edges[] = {0,      0x7F,    0x80,    0x7FF,   0x800,   0xFFF,   0x1000,  0xD7FF,  0xD800,
                                 0xDFFF, 0xE000,  0xFFFF,  0x10000, 0x1003F, 0x10040, 0x3FFFF, 0x40000, 0x10FFFF};
  for (std::uint32_t lo : edges)
    for (std::uint32_t hi : edges)
      if (lo <= hi && hi - lo <= 0x20000) expectExactCover(lo, hi);
  std::mt19937 random(7);
  for (int i = 0; i < 60; ++i) {
    std::uint32_t a = random() % 0x110000;
    // Seed 7 makes runs repeatable; about half the ranges stretch up to 0x30000 and the rest up to
    // 300 code points, clamped to the top scalar.
    std::uint32_t b = a + (random() % 2 ? random() % 0x30000 : random() % 300);
    if (b > 0x10FFFF) b = 0x10FFFF;
    if (a > b) std::swap(a, b);
    expectExactCover(a, b);
  }
}

TEST(Utf8RangeSequences, KnownSplits) {
  using List = std::vector<std::string>;
  EXPECT_EQ(sequencesOf(0x41, 0x41), List{"[41]"});
  EXPECT_EQ(sequencesOf(0xD800, 0xDFFF), List{});
  EXPECT_EQ(sequencesOf(0x42, 0x41), List{});
  // The ED sequence stops at ED 9F BF, which is 0xD7FF, and the next resumes at EE 80 80, which is
  // 0xE000, and ends at EE 83 BF, which is 0xE0FF; the surrogates between are dropped.
  EXPECT_EQ(sequencesOf(0xD000, 0xE0FF), (List{"[ED][80-9F][80-BF]", "[EE][80-83][80-BF]"}));
  EXPECT_EQ(sequencesOf(0x80, 0x7FF), List{"[C2-DF][80-BF]"});
  // Narrowed second bytes after E0 and F0 exclude overlong forms, ED excludes surrogates and F4
  // stops at 0x10FFFF.
  EXPECT_EQ(sequencesOf(0, 0x10FFFF),
            (List{"[00-7F]", "[C2-DF][80-BF]", "[E0][A0-BF][80-BF]", "[E1-EC][80-BF][80-BF]",
                  "[ED][80-9F][80-BF]", "[EE-EF][80-BF][80-BF]", "[F0][90-BF][80-BF][80-BF]",
                  "[F1-F3][80-BF][80-BF][80-BF]", "[F4][80-8F][80-BF][80-BF]"}));
}

}  // namespace
}  // namespace sorvik
