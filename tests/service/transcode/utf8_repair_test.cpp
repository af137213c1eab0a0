/*
 * Tests repairUtf8, which turns each maximal ill-formed subpart of UTF-8 into one U+FFFD and keeps
 * the well-formed characters around it. For input that is already valid, it hands back the
 * caller's own bytes. The second test checks the same rule against Python's "replace" decoding of
 * random bytes. Those inputs and Python's answers pass through files as 4-byte little-endian
 * length-prefixed records, in the same order.
 */
#include "service/transcode/utf8_repair.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_codec.h"
#include "service/transcode/transcode_support.h"
#include "support/run_sorvik.h"
#include "support/temp_dir.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

using namespace std::string_view_literals;
using testing::utf8Of;

constexpr std::uint32_t kFffd = 0xFFFD;

TEST(RepairUtf8, MaximalSubpartsBecomeOneReplacementEach) {
  struct Case {
    std::string_view input;
    std::string expected;
  };
  // In "\xE1\x80\xE1\x80\x80", the first E1 80 is a prefix broken by a new lead, giving one
  // U+FFFD, and E1 80 80 then decodes as U+1000.
  const Case cases[] = {
      {"\xC3"sv, utf8Of({kFffd})},
      {"a\xC3" "b"sv, utf8Of({'a', kFffd, 'b'})},
      {"\xE0\x80"sv, utf8Of({kFffd, kFffd})},                 // overlong: E0 wants A0 to BF
      {"\xE0\xA0"sv, utf8Of({kFffd})},                        // cut: the accepted part is one
      {"\xED\xA0\x80"sv, utf8Of({kFffd, kFffd, kFffd})},      // surrogate
      {"\xF0\x9F\x98"sv, utf8Of({kFffd})},
      {"\xF0\x9F\x98 "sv, utf8Of({kFffd, ' '})},
      {"\xF4\x90\x80\x80"sv, utf8Of({kFffd, kFffd, kFffd, kFffd})},  // past U+10FFFF
      {"\xC0\xAF\xF5\xFF"sv, utf8Of({kFffd, kFffd, kFffd, kFffd})},
      {"\x80\xBF"sv, utf8Of({kFffd, kFffd})},
      {"\xE1\x80\xE1\x80\x80"sv, utf8Of({kFffd, 0x1000})},
      // Well-formed characters around the damage are kept.
      {"\xC3\xA9\xFF\xF0\x9F\x98\x80" "0123456789abcdefXYZ\xE2\x82"sv,
       utf8Of({0xE9, kFffd, 0x1F600}) + "0123456789abcdefXYZ" + utf8Of({kFffd})},
  };
  for (const Case& c : cases) {
    const TranscodedText text = repairUtf8(c.input);
    // Every damaged input gives a freshly decoded copy rather than a view.
    EXPECT_TRUE(text.decodedCopy());
    EXPECT_EQ(text.bytes(), c.expected) << ::testing::PrintToString(std::string(c.input));
  }
  // The string ends in U+FFFF, a noncharacter that is still well-formed, so it must not be
  // replaced.
  const std::string valid = "h\xC3\xA9llo \xF0\x9F\x98\x80 " + std::string(40, 'x') + "\xEF\xBF\xBF";
  // The same data pointer shows valid input is passed through without copying.
  EXPECT_EQ(repairUtf8(valid).bytes().data(), valid.data());
}

// Python's UTF-8 decoder replaces maximal subparts too: its answers for
// random bytes must be ours. Inputs and answers cross as length-prefixed
// records in one run of the interpreter.
TEST(RepairUtf8, AgreesWithPythonOnRandomBytes) {
  if (std::string(SORVIK_PYTHON3).empty()) GTEST_SKIP() << "no python3 found at configure time";
  std::mt19937_64 random(42);
  std::vector<std::string> inputs;
  std::string records;
  // One input in three lets almost any byte through (spread 255); the rest mostly draw from the
  // bytes the decoders treat specially.
  for (std::size_t i = 0; i < testing::caseCount(500, 20000); ++i) {
    inputs.push_back(testing::randomBytes(random, random() % 64, i % 3 == 0 ? 255 : 16));
    // The length goes first so the script can split the records; this matches its '<I' unpack.
    putLe<std::uint32_t>(records, static_cast<std::uint32_t>(inputs.back().size()));
    records += inputs.back();
  }
  testing::TempDir dir;
  dir.write("in", records);
  // The script decodes each record with replacement, re-encodes it as UTF-8 and writes it back
  // length-prefixed, keeping the order.
  const char* script =
      "import struct, sys\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "out = bytearray()\n"
      "at = 0\n"
      "while at < len(data):\n"
      "    n, = struct.unpack_from('<I', data, at)\n"
      "    text = data[at + 4:at + 4 + n].decode('utf-8', 'replace').encode('utf-8')\n"
      "    out += struct.pack('<I', len(text)) + text\n"
      "    at += 4 + n\n"
      "open(sys.argv[2], 'wb').write(out)\n";
  testing::RunOptions options;
  options.home = dir.path();
  const testing::RunResult run =
      testing::runProgram(SORVIK_PYTHON3, {"-c", script, dir.join("in"), dir.join("out")}, options);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string answers = dir.read("out");
  ByteReader reader(answers);
  for (const std::string& input : inputs) {
    std::uint32_t size = 0;
    std::string_view expected;
    // ASSERT rather than EXPECT, because after a short or broken record the later offsets would be
    // meaningless.
    ASSERT_EQ(reader.read(size), Error::None);
    ASSERT_EQ(reader.take(size, expected), Error::None);
    ASSERT_EQ(repairUtf8(input).bytes(), expected) << ::testing::PrintToString(input);
  }
  // Fails if Python wrote more records than there were inputs.
  EXPECT_TRUE(reader.atEnd());
}

}  // namespace
}  // namespace sorvik
