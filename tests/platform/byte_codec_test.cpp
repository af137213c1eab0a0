/*
 * Tests the little-endian byte codec and ByteReader. putLe appends a field, while loadLe and
 * storeLe read or write at any raw offset, aligned or not. ByteReader walks a buffer from an
 * offset. expect, read, take and skip each either consume a whole field or fail with Corrupt and
 * leave the offset unchanged. The bytes helper builds expected buffers from numbers.
 */
#include "platform/byte_codec.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace sorvik {
namespace {

std::string bytes(std::initializer_list<unsigned> values) {
  std::string out;
  for (unsigned v : values) out += static_cast<char>(v);
  return out;
}

// The least significant byte comes first: -2 as int32 is FE FF FF FF, and the int64 minimum is
// seven zero bytes and then 0x80.
TEST(ByteCodec, FieldsAreLittleEndianWhateverTheHost) {
  std::string out;
  putLe<std::uint8_t>(out, 0xA1);
  putLe<std::uint16_t>(out, 0xB2C3);
  putLe<std::uint32_t>(out, 0x01020304u);
  putLe<std::uint64_t>(out, 0x1122334455667788ull);
  putLe<std::int32_t>(out, -2);
  putLe<std::int64_t>(out, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(out, bytes({0xA1, 0xC3, 0xB2, 0x04, 0x03, 0x02, 0x01, 0x88, 0x77, 0x66, 0x55, 0x44,
                        0x33, 0x22, 0x11, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0x80}));

  // Loads and stores at any offset, aligned or not, give the same bytes back.
  EXPECT_EQ(loadLe<std::uint16_t>(out.data() + 1), 0xB2C3);
  // Offset 3 follows the 1-byte and 2-byte fields; the offsets below add 4, 8 and 4 in turn,
  // giving 7, 15 and 19.
  EXPECT_EQ(loadLe<std::uint32_t>(out.data() + 3), 0x01020304u);
  EXPECT_EQ(loadLe<std::uint64_t>(out.data() + 7), 0x1122334455667788ull);
  EXPECT_EQ(loadLe<std::int32_t>(out.data() + 15), -2);
  EXPECT_EQ(loadLe<std::int64_t>(out.data() + 19), std::numeric_limits<std::int64_t>::min());
  std::string stored(11, '\0');
  // Only bytes 3 to 10 are written; the three leading zeros stay.
  storeLe<std::uint64_t>(stored.data() + 3, 0x1122334455667788ull);
  EXPECT_EQ(stored, bytes({0, 0, 0, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
}

TEST(ByteCodec, ReaderWalksTheFieldsInOrder) {
  // The layout is a 4-byte magic, a u32 of 42, a u8 length of 3, and then 3 text bytes.
  std::string data = "MAGI" + bytes({0x2A, 0, 0, 0, 3}) + "abc";
  ByteReader reader(data);
  std::uint32_t value = 0;
  std::uint8_t length = 0;
  std::string_view text;
  EXPECT_EQ(reader.expect("MAGI"), Error::None);
  EXPECT_EQ(reader.read(value), Error::None);
  EXPECT_EQ(value, 42u);
  EXPECT_EQ(reader.read(length), Error::None);
  EXPECT_EQ(reader.take(length, text), Error::None);
  EXPECT_EQ(text, "abc");
  EXPECT_TRUE(reader.atEnd());
  EXPECT_EQ(reader.rest(), "");

  // Starting at offset 4 skips the magic, so the first read is the u32.
  ByteReader from_offset(data, 4);
  EXPECT_EQ(from_offset.read(value), Error::None);
  EXPECT_EQ(value, 42u);
  EXPECT_EQ(ByteReader(data, 99).remaining(), 0u) << "an offset past the end starts at the end";
}

// A read that would pass the end is Corrupt and leaves the reader where it
// was, so no field is ever half read or read out of bounds.
TEST(ByteCodec, OverrunIsCorruptAndConsumesNothing) {
  // Three bytes: too few for any 4-byte or 8-byte step below.
  const std::string data = bytes({1, 2, 3});
  struct Case {
    const char* what;
    Error (*step)(ByteReader&);
  };
  const Case cases[] = {
      {"u32 from 3 bytes", [](ByteReader& r) { std::uint32_t v; return r.read(v); }},
      {"u64 from 3 bytes", [](ByteReader& r) { std::uint64_t v; return r.read(v); }},
      {"take 4", [](ByteReader& r) { std::string_view v; return r.take(4, v); }},
      {"take 2^64 - 1", [](ByteReader& r) { std::string_view v; return r.take(UINT64_MAX, v); }},
      {"skip 4", [](ByteReader& r) { return r.skip(4); }},
      {"expect a longer literal", [](ByteReader& r) { return r.expect(std::string_view("\x01\x02\x03\x04", 4)); }},
      {"expect other bytes", [](ByteReader& r) { return r.expect("\x01\x09"); }},
  };
  for (const Case& c : cases) {
    ByteReader reader(data);
    EXPECT_EQ(c.step(reader), Error::Corrupt) << c.what;
    // A failed step moved nothing.
    EXPECT_EQ(reader.offset(), 0u) << c.what;
    EXPECT_EQ(reader.remaining(), 3u) << c.what;
  }

  ByteReader reader(data);
  std::uint16_t two = 0;
  std::uint16_t more = 0;
  EXPECT_EQ(reader.read(two), Error::None);
  // Bytes 1 and 2 read little-endian give 0x0201.
  EXPECT_EQ(two, 0x0201);
  EXPECT_EQ(reader.read(more), Error::Corrupt);
  // The failed 2-byte read from 1 remaining byte left the offset after the first field.
  EXPECT_EQ(reader.offset(), 2u);
  EXPECT_EQ(reader.skip(1), Error::None);
  // With the last byte skipped, any further skip fails, and the reader stays at its end.
  EXPECT_EQ(reader.skip(1), Error::Corrupt);
  EXPECT_TRUE(reader.atEnd());
}

}  // namespace
}  // namespace sorvik
