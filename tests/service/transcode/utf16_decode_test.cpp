/*
 * Tests UTF-16 to UTF-8 conversion and the code-point appender. Fixed cases cover odd lengths,
 * lone and paired surrogates and both byte orders. A second test checks that values outside the
 * Unicode scalar range become U+FFFD. A random round trip builds UTF-8 and both UTF-16 byte orders
 * from the same code points and expects the decoder to give back the UTF-8. bytesOf lets the
 * span-taking decoder read string literals and strings in place.
 */
#include "service/transcode/utf16_decode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/test_scale.h"

namespace sorvik {
namespace {

// A view over the same bytes, not a copy, so it is valid only while the string it came from lives.
std::span<const std::uint8_t> bytesOf(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Utf16Decode, FixedCases) {
  using namespace std::literals;
  struct Case {
    std::string_view input;
    bool little_endian;
    std::string_view utf8;
  };
  // Little-endian "\x3D\xD8\x00\xDE" is units 0xD83D and 0xDE00: 0x10000 + (0x3D << 10) + 0x200
  // gives U+1F600.
  const Case cases[] = {
      {""sv, true, ""},
      {"\x41"sv, true, ""},  // one byte: no unit
      {"\x3D\xD8"sv, true, "\xEF\xBF\xBD"},  // high surrogate last
      {"\x41\x00\x42"sv, true, "A"},  // odd byte dropped
      {"\x3D\xD8\x00\xDE"sv, true, "\xF0\x9F\x98\x80"},  // U+1F600
      {"\x00\x41\xDC\x00"sv, false, "A\xEF\xBF\xBD"},  // lone low surrogate
      {"\x3D\xD8\x41\x00"sv, true, "\xEF\xBF\xBD" "A"},  // high surrogate, then a plain unit
      {"\x3D\xD8\x3D\xD8\x00\xDE"sv, true, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {"\xE9\x00\xAC\x20"sv, true, "\xC3\xA9\xE2\x82\xAC"},  // é €
      {"\xFF\xDB\xFF\xDF"sv, true, "\xF4\x8F\xBF\xBF"},  // U+10FFFF
      {"\x00\x00"sv, true, "\0"sv},
  };
  // The last case's expected text is written with sv so its NUL byte counts; as a plain C string
  // it would compare as empty.
  for (const Case& c : cases) {
    EXPECT_EQ(utf16ToUtf8Lossy(bytesOf(c.input), c.little_endian), c.utf8)
        << ::testing::PrintToString(std::string(c.input));
  }
}

TEST(Utf16Decode, CodePointsOutsideUnicodeBecomeReplacement) {
  const std::pair<std::uint32_t, std::string_view> cases[] = {
      {0x41, "A"},          {0x7FF, "\xDF\xBF"},         {0xD7FF, "\xED\x9F\xBF"},
      {0xD800, "\xEF\xBF\xBD"}, {0xDFFF, "\xEF\xBF\xBD"}, {0xE000, "\xEE\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"}, {0x110000, "\xEF\xBF\xBD"}, {0xFFFFFFFF, "\xEF\xBF\xBD"},
  };
  for (auto [code_point, utf8] : cases) {
    // Starting from "x" shows the function appends to the string rather than replacing it.
    std::string out = "x";
    appendUtf8CodePoint(out, code_point);
    EXPECT_EQ(out, "x" + std::string(utf8)) << std::hex << code_point;
  }
}

// Valid text through either byte order of UTF-16 and back is unchanged.
TEST(Utf16Decode, RoundTripOfRandomText) {
  std::mt19937 rng(115);
  // Inclusive ranges that skip D800 to DFFF, so every value drawn is a scalar value; picking a
  // range first gives the short ones as many draws as the large ones.
  const std::uint32_t planes[][2] = {{0, 0x7F}, {0x80, 0x7FF}, {0x800, 0xD7FF}, {0xE000, 0xFFFF},
                                     {0x10000, 0x10FFFF}};
  for (std::size_t round = 0; round < testing::caseCount(300, 20000); ++round) {
    std::vector<std::uint32_t> code_points(rng() % 200);
    for (std::uint32_t& cp : code_points) {
      const auto& plane = planes[rng() % 5];
      // The count is inclusive, so {0, 0x7F} gives 128 choices.
      cp = plane[0] + rng() % (plane[1] - plane[0] + 1);
    }
    std::string utf8, le, be;
    for (std::uint32_t cp : code_points) {
      appendUtf8CodePoint(utf8, cp);
      std::vector<std::uint32_t> units;
      if (cp < 0x10000) {
        units.push_back(cp);
      } else {
        // For U+1F600, 0x1F600 - 0x10000 = 0xF600; the top ten bits give 0xD83D and the low ten
        // bits give 0xDE00.
        units.push_back(0xD800 + ((cp - 0x10000) >> 10));
        units.push_back(0xDC00 + ((cp - 0x10000) & 0x3FF));
      }
      // Each unit is written low byte first into le and high byte first into be.
      for (std::uint32_t unit : units) {
        le += static_cast<char>(unit & 0xFF);
        le += static_cast<char>(unit >> 8);
        be += static_cast<char>(unit >> 8);
        be += static_cast<char>(unit & 0xFF);
      }
    }
    EXPECT_EQ(utf16ToUtf8Lossy(bytesOf(le), true), utf8);
    EXPECT_EQ(utf16ToUtf8Lossy(bytesOf(be), false), utf8);
  }
}

}  // namespace
}  // namespace sorvik
