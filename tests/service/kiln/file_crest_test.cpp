/*
 * Checks computeFileCrest and computeFileCrestScalar against naiveCrest, an independent
 * byte-by-byte count; both must give the same crest. A crest is a set of lanes, each holding the
 * longest run of some kind, capped at 65535. Lanes 0-14 hold the longest run of bytes in each
 * ASCII class. Lanes 15-29 hold the same run when any byte at or above 0x80 also extends it, and
 * lanes 30-44 count that run in code-point starts. Lanes 45-47 hold the longest run of well-formed
 * code points that have Nd, L or White_Space. The tests cover named cases, random texts, runs
 * crossing the middle of long buffers, and lanes 0-29 against the crest file's writer.
 */
#include "service/kiln/file_crest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "regex/unicode/unicode_property.h"
#include "support/test_scale.h"
#include "support/voka_writer.h"

namespace sorvik {
namespace {

// The span points into `s`, so `s` must outlive it.
std::span<const std::uint8_t> bytesOf(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The fifteen ASCII classes, written out from their definitions.
bool inBaseClass(std::uint8_t b, std::size_t c) {
  const auto in = [b](int lo, int hi) { return b >= lo && b <= hi; };
  const bool digit = in('0', '9'), upper = in('A', 'Z'), lower = in('a', 'z');
  switch (c) {
    case 0: return digit;
    case 1: return digit || in('A', 'F') || in('a', 'f');
    case 2: return upper;
    case 3: return lower;
    case 4: return upper || lower;
    case 5: return digit || upper || lower || b == '_';
    // The ASCII control whitespace bytes 0x09 through 0x0D, plus space.
    case 6: return in(0x09, 0x0D) || b == ' ';
    // Printable ASCII other than digits, letters and underscore. For example, the '-' in "2024-06"
    // gives lane 7 a run of 1, while "a_b" leaves lane 7 at 0.
    case 7: return in(0x21, 0x7E) && !digit && !upper && !lower && b != '_';
    case 8: return b == ' ';
    case 9: return b == '.';
    case 10: return b == '"' || b == '\'';
    case 11: return b == '(';
    case 12: return b == '/' || b == '\\';
    case 13: return b == '_';
    case 14: return b == ':' || b == '=';
  }
  return false;
}

// Bit k of entry cp: whether the code point has property k (Nd, L,
// White_Space), marked range by range.
const std::vector<std::uint8_t>& propertyBits() {
  // Built once, on the first call, with one byte per code point (0x110000 entries). Local static
  // initialization is thread-safe.
  static const std::vector<std::uint8_t> bits = [] {
    std::vector<std::uint8_t> out(0x110000);
    const char* names[] = {"Nd", "L", "White_Space"};
    for (int k = 0; k < 3; ++k) {
      const auto ranges = lookupUnicodeProperty(names[k]);
      for (const CodePointRange& r : *ranges)
        for (std::uint32_t cp = r.lo; cp <= r.hi; ++cp) out[cp] |= 1 << k;
    }
    return out;
  }();
  return bits;
}

// Runs counted lane by lane, straight from the class table, with their
// own UTF-8 decoder.
FileCrest naiveCrest(std::string_view text) {
  FileCrest crest;
  // The run is 64-bit and keeps counting past the cap, while the lane only takes the run clamped
  // to 0xFFFF. For example, 70000 sevens leave lane 0 at 65535.
  const auto bump = [](std::uint64_t& run, std::uint16_t& lane, std::uint64_t by) {
    run += by;
    lane = static_cast<std::uint16_t>(std::max<std::uint64_t>(lane, std::min<std::uint64_t>(run, 0xFFFF)));
  };
  for (std::size_t c = 0; c < 15; ++c) {
    std::uint64_t runs[3] = {0, 0, 0};
    for (char ch : text) {
      const auto b = static_cast<std::uint8_t>(ch);
      const bool member = inBaseClass(b, c);
      if (member) bump(runs[0], crest.lanes[c], 1); else runs[0] = 0;
      if (member || b >= 0x80) bump(runs[1], crest.lanes[15 + c], 1); else runs[1] = 0;
      // Continuation bytes 0x80-0xBF extend this run but add nothing to it. In "caf\xC3\xA9x",
      // lane 34 counts c, a, f, the lead byte and x, giving 5, while lane 19 counts all 6 bytes.
      if (member || b >= 0x80) bump(runs[2], crest.lanes[30 + c], b >= 0xC0 || b < 0x80); else runs[2] = 0;
    }
  }
  std::uint64_t runs[3] = {0, 0, 0};
  for (std::size_t i = 0; i < text.size();) {
    const auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(text[i + k]); };
    const std::uint8_t lead = at(0);
    // The lead byte gives the sequence length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3, and
    // 11110xxx is 4. A continuation byte, or a byte from 0xF8 up, gives 0, which is invalid.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    std::uint32_t cp = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      // The loop stops at the first byte not of the form 10xxxxxx, leaving `cp` partial but marked
      // invalid.
      valid = (at(k) >> 6) == 2;
      cp = cp << 6 | (at(k) & 0x3F);
    }
    // The smallest code point for each length rejects overlong forms. For example, "\xC0\xAF"
    // decodes to 0x2F, below 0x80, so it is not a code point. Index 0 is never reached with
    // `valid` true.
    const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && cp >= smallest[length] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    for (int k = 0; k < 3; ++k) {
      // `cp` is used as an index only when valid, and so is always below 0x110000.
      if (valid && (propertyBits()[cp] >> k & 1)) bump(runs[k], crest.lanes[45 + k], 1);
      else runs[k] = 0;
    }
    // An invalid sequence advances one byte and ends every code-point run. In "ab\xC3" "cd", the
    // lead byte is followed by 'c', so lane 46 is 2 and not 4.
    i += valid ? length : 1;
  }
  return crest;
}

// Lists only the nonzero lanes, as "lane:value ", so a failing comparison shows which lanes
// differ.
std::string describe(const FileCrest& crest) {
  std::string out;
  for (std::size_t lane = 0; lane < kCrestLanes; ++lane)
    if (crest.lanes[lane]) out += std::to_string(lane) + ":" + std::to_string(crest.lanes[lane]) + " ";
  return out;
}

void expectBothRoads(std::string_view text, const FileCrest& expected, const std::string& label) {
  EXPECT_EQ(describe(computeFileCrest(bytesOf(text))), describe(expected)) << label;
  EXPECT_EQ(describe(computeFileCrestScalar(bytesOf(text))), describe(expected)) << label;
}

TEST(FileCrest, NamedCases) {
  struct Case {
    std::string text;
    std::map<std::size_t, std::uint16_t> lanes;  // the lanes the case is about
  };
  // Worked numbers: in "2024-06", the digit run "2024" gives lanes 0, 1, 5 and 45 a value of 4. In
  // "a_b", the underscore joins class 5 for a run of 3. In "\t ", lane 6 is 2 but the space-only
  // lane 8 is 1. The three two-byte sequences count 6 bytes on lane 15 but 3 starts on lane 30.
  const Case cases[] = {
      {"", {}},
      {"2024-06", {{0, 4}, {1, 4}, {7, 1}, {5, 4}, {45, 4}}},
      {"a_b", {{5, 3}, {13, 1}, {7, 0}}},
      {"caf\xC3\xA9x", {{4, 3}, {19, 6}, {34, 5}, {46, 5}}},
      {"\t ", {{6, 2}, {8, 1}, {47, 2}}},
      // A lone lead byte at the end: a high byte to lanes 15-44, the end of
      // every code-point run.
      {"ab\xC3", {{4, 2}, {19, 3}, {34, 3}, {46, 2}}},
      {"ab\xC3" "cd", {{19, 5}, {34, 5}, {46, 2}}},
      {std::string(70000, '7'), {{0, 65535}, {1, 65535}, {5, 65535}, {45, 65535}}},
      {"\xD9\xA0\xD9\xA1\xD9\xA2", {{45, 3}, {0, 0}, {15, 6}, {30, 3}}},
      // An encoded surrogate and an overlong form are no code points.
      {"a\xED\xA0\x80" "b", {{46, 1}, {34, 3}}},
      {"a\xC0\xAF" "b", {{46, 1}, {34, 3}}},
  };
  for (const Case& c : cases) {
    for (auto [lane, value] : c.lanes) {
      EXPECT_EQ(computeFileCrest(bytesOf(c.text)).lanes[lane], value) << "lane " << lane << " of " << c.text.substr(0, 16);
      EXPECT_EQ(computeFileCrestScalar(bytesOf(c.text)).lanes[lane], value) << "lane " << lane;
    }
    expectBothRoads(c.text, naiveCrest(c.text), c.text.substr(0, 16));
  }
  // An empty span yields an all-zero crest.
  EXPECT_EQ(describe(computeFileCrest({})), "");
}

// Random texts from a few alphabets that keep runs long enough to matter.
std::string randomText(std::mt19937& rng, std::size_t length) {
  // ASCII pieces from each class, well-formed multi-byte sequences, sequences the decoder rejects,
  // and a NUL byte.
  static const std::vector<std::string> pieces = {
      "a", "Z", "7", "f", "_", " ", "\t", ".", "/", "\\", "\"", "(", ":", "=", "-", "\n",
      "\xC3\xA9", "\xD9\xA3", "\xE2\x80\x83", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xF0\x9D\x9F\x8E",
      "\x80", "\xC3", "\xFF", "\xED\xA0\x80", "\xE0\x80\xAF", "\xF4\x90\x80\x80", std::string(1, '\0')};
  std::string text;
  // Only the first `alphabet` pieces are drawn, so some texts use one or two pieces and build long
  // runs.
  const std::size_t alphabet = 1 + rng() % pieces.size();
  while (text.size() < length) {
    const std::string& piece = pieces[rng() % alphabet];
    // One draw in four repeats a piece up to 300 times. The others repeat it one to three times.
    const std::size_t repeat = 1 + (rng() % 4 == 0 ? rng() % 300 : rng() % 3);
    for (std::size_t r = 0; r < repeat && text.size() < length; ++r) text += piece;
  }
  // The last piece can overshoot, so cutting it may leave a truncated multi-byte sequence at the
  // end of the buffer.
  text.resize(length);
  return text;
}

TEST(FileCrest, EqualsNaiveRunsOnRandomText) {
  // A fixed seed makes any failure repeat.
  std::mt19937 rng(102);
  // Lengths at and next to 4096 and 8192, plus the empty and one-to-three byte texts.
  std::vector<std::size_t> lengths = {0, 1, 2, 3, 4095, 4096, 4097, 8191, 20000};
  for (std::size_t i = 0; i < testing::caseCount(60, 2000); ++i) lengths.push_back(rng() % 20001);
  for (std::size_t length : lengths) {
    const std::string text = randomText(rng, length);
    expectBothRoads(text, naiveCrest(text), "length " + std::to_string(length));
  }
}

// A run across the middle of a long buffer, of each lane's kind, starting
// and ending at several distances from the seam.
TEST(FileCrest, RunsAcrossTheSeam) {
  for (std::size_t length : {4096u, 4097u, 10001u}) {
    for (std::string_view run_piece : {"5", "\xC3\xA9", " "}) {
      for (std::size_t before : {0u, 1u, 63u, 64u, 65u, 700u}) {
        for (std::size_t after : {0u, 1u, 64u, 129u, 3000u}) {
          std::string text(length, '#');
          std::string run;
          while (run.size() < before + after) run += run_piece;
          // The run starts `before` bytes ahead of the middle, clamped at 0. For example, with
          // length 4096 and before 700, it starts at 1348.
          const std::size_t start = length / 2 - std::min(before, length / 2);
          text.replace(start, std::min(run.size(), length - start), run.substr(0, length - start));
          text.resize(length);
          expectBothRoads(text, naiveCrest(text), "seam run " + std::to_string(before) + "+" + std::to_string(after));
        }
      }
    }
  }
  // Everything one class: the leading run of the second half is all of it.
  const std::string digits(9000, '1');
  // 9000 is under the 65535 cap, so the whole buffer counts as one run.
  EXPECT_EQ(computeFileCrest(bytesOf(digits)).lanes[0], 9000);
}

// The crest file's writer counts the same runs on lanes 0-29.
TEST(FileCrest, ByteLanesAgreeWithTheCrestFileWriter) {
  std::mt19937 rng(29);
  for (std::size_t i = 0; i < testing::caseCount(40, 1000); ++i) {
    const std::string text = randomText(rng, rng() % 9000);
    const FileCrest crest = computeFileCrest(bytesOf(text));
    // The writer's record for the same text must hold the same value for each of lanes 0-29. Lanes
    // 30-47 are not compared.
    const std::string record = testing::crestRecordOf(text);
    for (std::size_t lane = 0; lane < 30; ++lane)
      EXPECT_EQ(crest.lanes[lane], crestRecordValue(bytesOf(record), 0, lane)) << "lane " << lane;
  }
}

}  // namespace
}  // namespace sorvik
