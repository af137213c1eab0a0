/*
 * Checks the hash against published test vectors, then the signet built on it. A signet digest is
 * the hash of a domain string, including its closing NUL, followed by the payload. appendSignet
 * adds that digest as a 32-byte trailer, and verifySignet returns the payload only if the trailer
 * matches. hex and painted produce the readable digests and the inputs the vectors use.
 */
#include "persist/signet.h"

#include <gtest/gtest.h>

namespace sorvik {
namespace {

// High nibble first, in lowercase, so a 32-byte digest becomes 64 characters.
std::string hex(const Digest& d) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : d) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

// Byte i is i % 251, the input pattern of the published vectors.
std::string painted(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

// The published BLAKE3 vectors: input byte i is i mod 251; chunk edges around 1024.
TEST(Blake3, PublishedVectors) {
  struct Case {
    std::size_t length;
    std::string_view digest;
  };
  const Case cases[] = {
      {0, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"},
      {1, "2d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213"},
      {1023, "10108970eeda3eb932baac1428c7a2163b0e924c9a9e25b35bba72b28f70bd11"},
      {1024, "42214739f095a406f3fc83deb889744ac00df831c10daa55189b5d121c855af7"},
      {1025, "d00278ae47eb27b34faecf67b4fe263f82d5412916c1ffd97c8cb7fb814b8444"},
      {2048, "e776b6028c7cd22a4d0ba182a8bf62205d2ef576467e838ed6f2529b85fba24a"},
      {102400, "bc3e3d41a1146b069abffad3c0d44860cf664390afce4d9661f7902e7943e085"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(blake3Digest(painted(c.length))), c.digest) << c.length;
  EXPECT_EQ(hex(blake3Digest("foo")),
            "04e0bb39f30b1a3feb89f536c93be15055482df748674b00d26e5a75777702e9");
}

TEST(Signet, DomainsCarryTheirNulAndPrefixThePayload) {
  // Each length counts the closing NUL that is held inside the view.
  EXPECT_EQ(signet_domain::kArtifact.size(), 24u);
  EXPECT_EQ(signet_domain::kContent.size(), 23u);
  EXPECT_EQ(signet_domain::kSchema.size(), 22u);
  EXPECT_EQ(signet_domain::kRollup.size(), 22u);
  for (std::string_view d : {signet_domain::kArtifact, signet_domain::kContent,
                             signet_domain::kSchema, signet_domain::kRollup})
    EXPECT_EQ(d.back(), '\0');
  // The first 23 bytes are fixed text; the 24th is the NUL checked above.
  EXPECT_EQ(signet_domain::kArtifact.substr(0, 23), "qlwqbwg/pmjvoi/lvmartbi");
  std::string payload = painted(3000);
  // The signet digest is the plain hash of the domain bytes, NUL included, followed by the
  // payload.
  EXPECT_EQ(signetDigest(signet_domain::kSchema, payload),
            blake3Digest(std::string(signet_domain::kSchema) + payload));
}

TEST(Signet, AppendVerifyAndEveryFlipRefused) {
  std::string artifact = painted(200);
  appendSignet(artifact);
  // 200 payload bytes plus the 32-byte trailer.
  ASSERT_EQ(artifact.size(), 232u);
  auto payload = verifySignet(artifact);
  ASSERT_TRUE(payload.ok());
  EXPECT_EQ(*payload, painted(200));
  // A one-bit change anywhere, in the payload or in the trailer, must be refused.
  for (std::size_t i = 0; i < artifact.size(); ++i) {
    std::string flipped = artifact;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x01);
    EXPECT_EQ(verifySignet(flipped).error(), Error::Corrupt) << i;
  }
}

TEST(Signet, ShortAndEmptyPayloads) {
  Digest alone = signetDigest(signet_domain::kArtifact, "");
  std::string trailer(reinterpret_cast<const char*>(alone.data()), alone.size());
  auto empty = verifySignet(trailer);
  // A trailer with no payload is still a valid artifact, but one byte short of 32, or nothing at
  // all, is Corrupt.
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(verifySignet(trailer.substr(1)).error(), Error::Corrupt);
  EXPECT_EQ(verifySignet("").error(), Error::Corrupt);
}

}  // namespace
}  // namespace sorvik
