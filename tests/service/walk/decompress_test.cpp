/*
 * Tests the decompression support used by the walk. It checks how suffixes map to a compression
 * kind and which external tool each kind names. In-process decoding of gzip, zlib, zstd and xz is
 * checked against truncation, corruption, trailing junk and mismatched formats. It also checks
 * multi-member gzip, the xz header checks, the output cap and a zstd window limit. decoded() turns
 * a decline from decodeInProcess into the marker "<stored>", so each case reads as either the
 * decoded text or a fall-back to the stored bytes. CapGuard holds a test cap for one scope.
 */
#include "service/walk/decompress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/encoders.h"

namespace sorvik {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes encode(CompressionKind kind, std::string_view text) { return testing::encodeAs(kind, text); }

// The marker stands for a nullopt result, so one EXPECT_EQ covers both outcomes.
std::string decoded(CompressionKind kind, const Bytes& stored) {
  std::optional<std::string> out = decodeInProcess(kind, stored);
  return out ? *out : std::string("<stored>");
}

// The destructor writes 0 even when an ASSERT leaves the scope early, so a test cap is not left
// behind.
struct CapGuard {
  explicit CapGuard(std::size_t cap) { setDecodedOutputCapForTesting(cap); }
  ~CapGuard() { setDecodedOutputCapForTesting(0); }
};

TEST(Decompress, KindComesFromTheSuffixWithoutRegardToCase) {
  struct Case {
    std::string_view path;
    CompressionKind kind;
  };
  // Matching ignores case ("TGZ", "ZST"), needs the dot ("gz" is None) and accepts only the listed
  // suffixes (".gzip" is None).
  const Case cases[] = {
      {"notes.TGZ", CompressionKind::Gzip},   {"a/b.gz", CompressionKind::Gzip},
      {"x.taz", CompressionKind::Gzip},       {"x.tzst", CompressionKind::Zstd},
      {"x.zstd", CompressionKind::Zstd},      {"x.ZST", CompressionKind::Zstd},
      {"x.zz", CompressionKind::Zlib},        {"a.xz", CompressionKind::Xz},
      {"x.txz", CompressionKind::Xz},         {"x.lzma", CompressionKind::Lzma},
      {"x.tlz", CompressionKind::Lzma},       {"x.bz2", CompressionKind::Bzip2},
      {"x.tbz", CompressionKind::Bzip2},      {"x.lz4", CompressionKind::Lz4},
      {"x.br", CompressionKind::Brotli},      {"notes.Z", CompressionKind::Compress},
      {"x.z", CompressionKind::Compress},     {"x.txt", CompressionKind::None},
      {"gz", CompressionKind::None},          {"x.gzip", CompressionKind::None},
      {"", CompressionKind::None},
  };
  for (const Case& c : cases) EXPECT_EQ(compressionKindOf(c.path), c.kind) << c.path;
  EXPECT_EQ(externalDecoderOf(CompressionKind::Lzma), "xz");
  EXPECT_EQ(externalDecoderOf(CompressionKind::Compress), "gzip");
  // Gzip names no external tool, matching its place among the in-process kinds below.
  EXPECT_EQ(externalDecoderOf(CompressionKind::Gzip), "");
}

constexpr CompressionKind kInProcess[] = {CompressionKind::Gzip, CompressionKind::Zlib,
                                          CompressionKind::Zstd, CompressionKind::Xz};

TEST(Decompress, EachInProcessFormatDecodesAndRejectsDamage) {
  std::string text;
  // About 5000 lines, long enough that halving the compressed stream cuts into its data.
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + " of the fixture\n";
  for (CompressionKind kind : kInProcess) {
    SCOPED_TRACE(static_cast<int>(kind));
    Bytes stored = encode(kind, text);
    EXPECT_EQ(decoded(kind, stored), text);
    EXPECT_EQ(decoded(kind, encode(kind, "")), "");

    Bytes truncated(stored.begin(), stored.begin() + stored.size() / 2);
    EXPECT_EQ(decoded(kind, truncated), "<stored>");
    Bytes one_short(stored.begin(), stored.end() - 1);
    EXPECT_EQ(decoded(kind, one_short), "<stored>");
    // Empty input is declined, while an encoded empty text decodes to "".
    EXPECT_EQ(decoded(kind, {}), "<stored>");

    Bytes garbled = stored;
    // XOR with 0x5a flips bits in 16 bytes a third of the way in.
    for (std::size_t i = stored.size() / 3; i < stored.size() / 3 + 16; ++i) garbled[i] ^= 0x5a;
    EXPECT_EQ(decoded(kind, garbled), "<stored>");
    Bytes trailing = stored;
    // Junk after a complete stream is refused, unlike a second full gzip member in the next test.
    trailing.insert(trailing.end(), {'j', 'u', 'n', 'k'});
    EXPECT_EQ(decoded(kind, trailing), "<stored>");
    Bytes plain(text.begin(), text.begin() + 100);
    EXPECT_EQ(decoded(kind, plain), "<stored>");
  }
  // Gzip bytes read as bzip2 are kept stored.
  EXPECT_EQ(decoded(CompressionKind::Bzip2, encode(CompressionKind::Gzip, text)), "<stored>");
}

TEST(Decompress, ConcatenatedGzipMembersDecodeAsOneFile) {
  Bytes stored = encode(CompressionKind::Gzip, "first\n");
  Bytes second = encode(CompressionKind::Gzip, "second\n");
  stored.insert(stored.end(), second.begin(), second.end());
  EXPECT_EQ(decoded(CompressionKind::Gzip, stored), "first\nsecond\n");
}

TEST(Decompress, XzNeedsItsMagicAndAHeaderWhoseCrcMatches) {
  Bytes stored = encode(CompressionKind::Xz, "payload\n");
  ASSERT_EQ(decoded(CompressionKind::Xz, stored), "payload\n");
  Bytes bad_magic = stored;
  // Byte 1 is part of the 6-byte xz magic.
  bad_magic[1] ^= 1;
  EXPECT_EQ(decoded(CompressionKind::Xz, bad_magic), "<stored>");
  Bytes bad_crc = stored;
  // The xz stream header is 6 magic bytes, 2 flag bytes and a CRC32 in bytes 8 to 11; byte 9 is
  // inside that CRC.
  bad_crc[9] ^= 1;
  EXPECT_EQ(decoded(CompressionKind::Xz, bad_crc), "<stored>");
  // Eleven bytes, one short of the 12-byte stream header.
  Bytes header_only(stored.begin(), stored.begin() + 11);
  EXPECT_EQ(decoded(CompressionKind::Xz, header_only), "<stored>");
}

TEST(Decompress, OutputPastTheCapIsSearchedAsStored) {
  // A megabyte of zeros packs into about a kilobyte in every format.
  const std::string zeros(1 << 20, '\0');
  for (CompressionKind kind : kInProcess) {
    SCOPED_TRACE(static_cast<int>(kind));
    Bytes bomb = encode(kind, zeros);
    // Guards the premise that the input is small while its output is large.
    ASSERT_LT(bomb.size(), 8u * 1024);
    {
      // A cap equal to the output size still decodes, so the limit is inclusive.
      CapGuard cap(zeros.size());
      EXPECT_EQ(decoded(kind, bomb).size(), zeros.size());
    }
    // This guard lives to the end of the loop body, so each kind sets and clears its own cap.
    CapGuard cap(zeros.size() - 1);
    EXPECT_EQ(decoded(kind, bomb), "<stored>");
  }
}

TEST(Decompress, DefaultCapIsAtMostOneGibibyte) {
  EXPECT_GT(decodedOutputCap(), 0u);
  // The default is nonzero and no more than 2^30 bytes.
  EXPECT_LE(decodedOutputCap(), std::size_t{1} << 30);
}

TEST(Decompress, ZstdFrameAskingForAHugeWindowIsRefused) {
  // A frame of one raw block holding "a"; only its window descriptor
  // differs: 1 KiB, then 1 GiB.
  auto frame = [](unsigned char window_descriptor) {
    // After the magic, the descriptor 0x00 sets no single-segment flag, so a window byte follows.
    // The block header bytes 09 00 00 read little-endian as 9: last block, type raw, size 1, which
    // is the 'a'.
    return Bytes{0x28, 0xB5, 0x2F, 0xFD, 0x00, window_descriptor, 0x09, 0x00, 0x00, 'a'};
  };
  EXPECT_EQ(decoded(CompressionKind::Zstd, frame(0x00)), "a");
  // The window exponent is the top five bits, so 20 << 3 asks for 2^(10+20) bytes (1 GiB), whereas
  // 0x00 asks for 1 KiB.
  EXPECT_EQ(decoded(CompressionKind::Zstd, frame(20 << 3)), "<stored>");
}

}  // namespace
}  // namespace sorvik
