#include "service/transcode/transcode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "service/transcode/encoding_id.h"
#include "service/transcode/transcode_support.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

using namespace std::string_view_literals;
using testing::utf8Of;

constexpr std::uint32_t kFffd = 0xFFFD;

struct DispatchCase {
  std::uint8_t id;
  std::string_view input;
  std::string expected;
};

TEST(TranscodeToUtf8, DecodesByEncodingId) {
  const DispatchCase cases[] = {
      // Automatic: a mark decides, and goes.
      {0, "\xFF\xFE" "A\0B\0"sv, "AB"},
      {0, "\xFE\xFF\0A\0B"sv, "AB"},
      {0, "\xEF\xBB\xBFhi"sv, "hi"},
      {0, "\xEF\xBB\xBF\xFF"sv, "\xFF"},  // the rest is not checked
      // UTF-16: little-endian unless marked big-endian.
      {3, "A\0B\0"sv, "AB"},
      {3, "\xFE\xFF\0A\0B"sv, "AB"},
      {3, "\xFF\xFE" "A\0"sv, "A"},
      {4, "\xFF\xFE" "A\0"sv, "A"},
      {4, "A\0"sv, "A"},
      {5, "\xFE\xFF\0A"sv, "A"},
      {5, "\0A"sv, "A"},
      {5, ""sv, ""},
      // UTF-8: the mark goes, ill-formed subparts become U+FFFD.
      {2, "\xE0\x80"sv, utf8Of({kFffd, kFffd})},
      {2, "\xED\xA0\x80"sv, utf8Of({kFffd, kFffd, kFffd})},
      {2, "\xEF\xBB\xBF\xC3\xA9"sv, "\xC3\xA9"},
      {2, "\xEF\xBB\xBF\xEF\xBB\xBF"sv, "\xEF\xBB\xBF"},  // only the first mark
      // Single-byte tables.
      {25, "\x80\x9F"sv, utf8Of({0x20AC, 0x0178})},
      {11, "\xA1"sv, utf8Of({kFffd})},
      // Multi-byte decoders.
      {37, "\x81 "sv, utf8Of({kFffd, ' '})},
      {37, "\x88\x9F"sv, utf8Of({0x4E9C})},
      {34, "\x88\x62"sv, utf8Of({0x00CA, 0x0304})},
      {33, "\x81\x30\x81\x30"sv, utf8Of({0x0080})},
      {35, "\xB0\xA1"sv, utf8Of({0x4E9C})},
      {36, "\x1B$B\x30\x21"sv, utf8Of({0x4E9C})},
      {38, "\xB0\xA1"sv, utf8Of({0xAC00})},
      // Replacement: one U+FFFD for anything, nothing for nothing.
      {39, "x"sv, utf8Of({kFffd})},
      {39, "\xFF\xFE" "A\0B\0"sv, utf8Of({kFffd})},
      {39, ""sv, ""},
      // Ids no settings may hold still give well-formed text.
      {40, "a\xFF"sv, utf8Of({'a', kFffd})},
      {63, "\xC3\xA9"sv, "\xC3\xA9"},
  };
  for (const DispatchCase& c : cases) {
    EXPECT_EQ(transcodeToUtf8(c.id, c.input).bytes(), c.expected)
        << "id " << int(c.id) << " input " << ::testing::PrintToString(std::string(c.input));
  }
}

// One byte per table, chosen where neighbouring tables differ, so that a
// table out of its place shows.
TEST(TranscodeToUtf8, SingleByteTablesFollowTheirIds) {
  struct Row {
    std::uint8_t id;
    char byte;
    std::uint32_t code_point;
  };
  const Row rows[] = {
      {6, '\x80', 0x0410},  {7, '\xA2', 0x02D8},  {8, '\xA1', 0x0126},  {9, '\xA2', 0x0138},
      {10, '\xB0', 0x0410}, {11, '\xC7', 0x0627}, {12, '\xC1', 0x0391}, {13, '\xE0', 0x05D0},
      {14, '\xBD', 0x2015}, {15, '\xA1', 0x201D}, {16, '\xA1', 0x1E02}, {17, '\xA4', 0x20AC},
      {18, '\xA5', 0x201E}, {19, '\xA4', 0x2553}, {20, '\xA4', 0x0454}, {21, '\x80', 0x00C4},
      {22, '\xA1', 0x0E01}, {23, '\xA5', 0x0104}, {24, '\xC0', 0x0410}, {25, '\x9F', 0x0178},
      {26, '\xC1', 0x0391}, {27, '\xD0', 0x011E}, {28, '\xE0', 0x05D0}, {29, '\xC7', 0x0627},
      {30, '\xC0', 0x0104}, {31, '\xD2', 0x0309}, {32, '\xFF', 0x20AC},
  };
  ASSERT_EQ(std::size(rows), 27u);
  for (const Row& row : rows) {
    const std::string input = std::string("a") + row.byte + "\n";
    EXPECT_EQ(transcodeToUtf8(row.id, input).bytes(), "a" + utf8Of({row.code_point}) + "\n")
        << "id " << int(row.id);
  }
  // Unmapped bytes: windows-874 0xFC, ISO-8859-8 0xFF.
  EXPECT_EQ(transcodeToUtf8(22, "\xFC"sv).bytes(), utf8Of({kFffd}));
  EXPECT_EQ(transcodeToUtf8(13, "\xFF"sv).bytes(), utf8Of({kFffd}));
}

TEST(TranscodeToUtf8, HandsBackTheInputWhenNothingNeedsDecoding) {
  // Every byte below 0x80 but the escape byte.
  std::string ascii;
  for (int b = 0; b < 0x80; ++b)
    if (b != 0x1B) ascii.push_back(static_cast<char>(b));
  for (int id = 0; id < 64; ++id) {
    if (id == encoding_id::kUtf16 || id == encoding_id::kUtf16Le || id == encoding_id::kUtf16Be ||
        id == encoding_id::kReplacement)
      continue;
    const TranscodedText text = transcodeToUtf8(static_cast<std::uint8_t>(id), ascii);
    EXPECT_FALSE(text.decodedCopy()) << "id " << id;
    EXPECT_EQ(text.bytes().data(), ascii.data()) << "id " << id;
    EXPECT_EQ(text.bytes().size(), ascii.size()) << "id " << id;
  }
  // The escape byte has ISO-2022-JP decode, and ESC ( B is just a switch to ASCII.
  EXPECT_EQ(transcodeToUtf8(encoding_id::kIso2022Jp, "a\x1B(Bb"sv).bytes(), "ab");

  // Views, not copies: past a removed UTF-8 mark, well-formed UTF-8, and
  // anything at all for encoding none.
  const std::string marked = "\xEF\xBB\xBFh\xC3\xA9";
  for (std::uint8_t id : {encoding_id::kAutomatic, encoding_id::kUtf8}) {
    const TranscodedText text = transcodeToUtf8(id, marked);
    EXPECT_EQ(text.bytes().data(), marked.data() + 3) << "id " << int(id);
    EXPECT_EQ(text.bytes(), "h\xC3\xA9");
  }
  const std::string raw = "\xFF\xFE\x00\xD8\x80";
  EXPECT_EQ(transcodeToUtf8(encoding_id::kNone, raw).bytes().data(), raw.data());
  EXPECT_EQ(transcodeToUtf8(encoding_id::kAutomatic, "hi"sv).bytes(), "hi");
}

TEST(TranscodeToUtf8, ViewSurvivesAMove) {
  std::vector<TranscodedText> texts;
  texts.push_back(transcodeToUtf8(25, "\x80"sv));   // short enough for the small-string buffer
  texts.push_back(transcodeToUtf8(39, "x"sv));
  texts.resize(64);  // reallocates, moving the two
  EXPECT_EQ(texts[0].bytes(), utf8Of({0x20AC}));
  EXPECT_EQ(texts[1].bytes(), utf8Of({kFffd}));
}

// Any bytes give well-formed UTF-8, except where the bytes are meant to
// pass unchanged: encoding none, and automatic without a UTF-16 mark.
TEST(TranscodeToUtf8, RandomBytesGiveWellFormedText) {
  std::mt19937_64 random(55);
  const std::size_t rounds = testing::caseCount(40, 2000);
  for (std::size_t round = 0; round < rounds; ++round) {
    std::string input = testing::randomBytes(random, random() % 300, round % 2 == 0 ? 32 : 255);
    if (round % 5 == 0) input.insert(0, round % 10 == 0 ? "\xFF\xFE" : "\xFE\xFF");
    for (int id = 0; id < 64; ++id) {
      const TranscodedText text = transcodeToUtf8(static_cast<std::uint8_t>(id), input);
      if (id == encoding_id::kNone || (id == encoding_id::kAutomatic && !text.decodedCopy())) {
        EXPECT_TRUE(input.ends_with(text.bytes())) << "id " << id;
        continue;
      }
      EXPECT_TRUE(testing::wellFormedUtf8(text.bytes()))
          << "id " << id << " input " << ::testing::PrintToString(input);
    }
  }
}

// Large inputs, cut anywhere: the long run uses 256 MiB.
TEST(TranscodeToUtf8, LargeInputsCutMidCharacter) {
  const std::size_t size = testing::longTests() ? (256u << 20) : (4u << 20);
  std::mt19937_64 random(56);
  std::string input = testing::randomBytes(random, size, 128);
  input.back() = '\x81';  // a lead with nothing after it
  for (std::uint8_t id : {2, 4, 19, 33, 34, 35, 36, 37, 38}) {
    const TranscodedText text = transcodeToUtf8(id, input);
    EXPECT_TRUE(text.decodedCopy()) << "id " << int(id);
    EXPECT_TRUE(testing::wellFormedUtf8(text.bytes())) << "id " << int(id);
  }
}

}  // namespace
}  // namespace sorvik
