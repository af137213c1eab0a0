#include "service/transcode/multi_byte_decoders.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "service/transcode/iso2022jp_decode.h"
#include "service/transcode/transcode_support.h"

namespace sorvik {
namespace {

using namespace std::string_view_literals;
using testing::utf8Of;

constexpr std::uint32_t kFffd = 0xFFFD;

struct DecodeCase {
  std::string_view input;
  std::string expected;
};

void expectDecodes(std::string (*decode)(std::string_view), std::initializer_list<DecodeCase> cases) {
  for (const DecodeCase& c : cases)
    EXPECT_EQ(decode(c.input), c.expected) << "input " << ::testing::PrintToString(std::string(c.input));
}

TEST(MultiByteDecoders, Gb18030) {
  expectDecodes(decodeGb18030, {
      {"\x80"sv, utf8Of({0x20AC})},
      {"\xB0\xA1\xA1\xA1"sv, utf8Of({0x554A, 0x3000})},
      // Four-byte sequences through the ranges, with their special pointers.
      {"\x81\x30\x81\x30"sv, utf8Of({0x0080})},
      {"\x81\x35\xF4\x37"sv, utf8Of({0xE7C7})},      // pointer 7457
      {"\x84\x31\xA4\x39"sv, utf8Of({0xFFFF})},      // 39419, the last below the gap
      {"\x84\x31\xA5\x30"sv, utf8Of({kFffd})},       // 39420, in the gap
      {"\x90\x30\x81\x30"sv, utf8Of({0x10000})},     // 189000
      {"\xE3\x32\x9A\x35"sv, utf8Of({0x10FFFF})},    // 1237575
      {"\xE3\x32\x9A\x36"sv, utf8Of({kFffd})},       // past it
      // Broken sequences: the bytes after the lead are read again.
      {"\x81\x30 "sv, utf8Of({kFffd, '0', ' '})},
      {"\x81\x30\x81 "sv, utf8Of({kFffd, '0', kFffd, ' '})},
      {"\x81\x20"sv, utf8Of({kFffd, ' '})},
      {"\x81\xFF"sv, utf8Of({kFffd})},
      {"\xFF"sv, utf8Of({kFffd})},
      // Cut at the end: one U+FFFD however far the sequence got.
      {"a\x81"sv, utf8Of({'a', kFffd})},
      {"a\x81\x30"sv, utf8Of({'a', kFffd})},
      {"a\x81\x30\x81"sv, utf8Of({'a', kFffd})},
  });
}

TEST(MultiByteDecoders, Big5) {
  expectDecodes(decodeBig5, {
      {"\xA4\x40"sv, utf8Of({0x4E00})},
      {"\x87\x45"sv, utf8Of({0x27267})},  // above U+FFFF
      {"\x88\x62\x88\x64\x88\xA3\x88\xA5"sv,
       utf8Of({0x00CA, 0x0304, 0x00CA, 0x030C, 0x00EA, 0x0304, 0x00EA, 0x030C})},
      {"\xA4\x20"sv, utf8Of({kFffd, ' '})},
      {"\xA4\x80"sv, utf8Of({kFffd})},  // not a trail, not ASCII: gone with the lead
      {"\x80\xFF"sv, utf8Of({kFffd, kFffd})},
      {"\x81\x40"sv, utf8Of({kFffd, '@'})},  // an unmapped pointer; its ASCII trail is read again
      {"a\xA4"sv, utf8Of({'a', kFffd})},
  });
}

TEST(MultiByteDecoders, EucJp) {
  expectDecodes(decodeEucJp, {
      {"\xA4\xA2\xB0\xA1"sv, utf8Of({0x3042, 0x4E9C})},
      {"\x8E\xA1\x8E\xDF"sv, utf8Of({0xFF61, 0xFF9F})},
      {"\x8F\xB0\xA1"sv, utf8Of({0x4E02})},  // JIS X 0212
      {"\x8E\xE0"sv, utf8Of({kFffd})},
      {"\x8E "sv, utf8Of({kFffd, ' '})},
      {"\x8F\xB0 "sv, utf8Of({kFffd, ' '})},
      {"\x8F "sv, utf8Of({kFffd, ' '})},
      {"\x80\xFF"sv, utf8Of({kFffd, kFffd})},
      {"a\x8F\xB0"sv, utf8Of({'a', kFffd})},
      {"a\xA4"sv, utf8Of({'a', kFffd})},
  });
}

TEST(MultiByteDecoders, ShiftJis) {
  expectDecodes(decodeShiftJis, {
      {"\x88\x9F\x82\xA0"sv, utf8Of({0x4E9C, 0x3042})},
      {"\x80\xA1\xDF"sv, utf8Of({0x0080, 0xFF61, 0xFF9F})},
      {"\xF0\x40\xF9\xFC"sv, utf8Of({0xE000, 0xE757})},  // the user-defined area
      {"\x81 "sv, utf8Of({kFffd, ' '})},
      {"\x81\xFD"sv, utf8Of({kFffd})},
      {"\xA0\xFD"sv, utf8Of({kFffd, kFffd})},
      {"\xFC\xFC"sv, utf8Of({kFffd})},  // past the index
      {"a\x82"sv, utf8Of({'a', kFffd})},
  });
}

TEST(MultiByteDecoders, EucKr) {
  expectDecodes(decodeEucKr, {
      {"\xB0\xA1\x81\x41"sv, utf8Of({0xAC00, 0xAC02})},
      {"\xB0 "sv, utf8Of({kFffd, ' '})},
      {"\xB0\x40"sv, utf8Of({kFffd, '@'})},
      {"\x80\xFF"sv, utf8Of({kFffd, kFffd})},
      {"a\xB0"sv, utf8Of({'a', kFffd})},
  });
}

TEST(MultiByteDecoders, Iso2022Jp) {
  expectDecodes(decodeIso2022Jp, {
      // Each escape sequence switches state.
      {"\x1B$B\x30\x21\x1B(BA"sv, utf8Of({0x4E9C, 'A'})},
      {"\x1B$@\x30\x21"sv, utf8Of({0x4E9C})},
      {"\x1B(J\x5C\x7E" "A"sv, utf8Of({0x00A5, 0x203E, 'A'})},
      {"\x1B(I\x21\x5F"sv, utf8Of({0xFF61, 0xFF9F})},
      {"\x1B(B\x5C\x7E"sv, "\\~"},
      // Errors: shift bytes, high bytes, bytes outside a state's range.
      {"\x1B(B\x0E" "A\x0F"sv, utf8Of({kFffd, 'A', kFffd})},
      {"\x1B(B\x80"sv, utf8Of({kFffd})},
      {"\x1B(I\x60"sv, utf8Of({kFffd})},
      {"\x1B$B\x30\x21\n"sv, utf8Of({0x4E9C, kFffd})},
      {"\x1B$B\x30\n"sv, utf8Of({kFffd})},  // the bad trail is not read again
      {"\x1B$B\x7E\x7E"sv, utf8Of({kFffd})},  // unmapped pair
      // An escape straight after another, an unknown one, one inside a pair.
      {"\x1B(J\x1B(BA"sv, utf8Of({kFffd, 'A'})},
      {"\x1B(CA"sv, utf8Of({kFffd, '(', 'C', 'A'})},
      {"\x1B" "A"sv, utf8Of({kFffd, 'A'})},
      {"\x1B$B\x30\x1B(BA"sv, utf8Of({kFffd, 'A'})},
      // A broken escape falls back to the last selected state.
      {"\x1B(J\\\x1B(Q\\"sv, utf8Of({0x00A5, kFffd, '(', 'Q', 0x00A5})},
      // Cut short: one U+FFFD inside a character or escape.
      {"\x1B$B\x30"sv, utf8Of({kFffd})},
      {"a\x1B"sv, utf8Of({'a', kFffd})},
      {"a\x1B$"sv, utf8Of({'a', kFffd, '$'})},
      {"\x1B$B"sv, ""},
  });
}

}  // namespace
}  // namespace sorvik
