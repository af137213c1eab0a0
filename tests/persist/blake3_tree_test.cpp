#include "persist/blake3_tree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "persist/signet.h"

namespace sorvik {
namespace {

std::string bytesOf(std::size_t size) {
  std::string out(size, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x);
  }
  return out;
}

// Sizes around the chunk (1024) and batch (16 chunks) edges, with the
// 24-byte domain in front shifting every chunk boundary into the payload.
TEST(Blake3Tree, SameDigestAsTheSequentialHasher) {
  const std::string data = bytesOf((1u << 20) + 4099);
  for (std::size_t size : {0u, 1u, 999u, 1000u, 1001u, 2024u, 2025u, 3000u, 16 * 1024u - 24, 16 * 1024u - 23,
                           17 * 1024u, 33 * 1024u + 5, 100000u, (1u << 20) - 24, (1u << 20) + 4099}) {
    std::string_view payload(data.data(), size);
    const Digest expected = signetDigest(signet_domain::kArtifact, payload);
    for (unsigned depth : {0u, 1u, 3u})
      EXPECT_EQ(blake3TreeDigest(signet_domain::kArtifact, payload, depth), expected) << size << " depth " << depth;
  }
  EXPECT_EQ(blake3TreeDigest("", std::string_view(data.data(), 5000), 2), blake3Digest(std::string_view(data.data(), 5000)));
}

// Large artifacts are signed and verified over the tree: a signet still
// closes them, and a single changed byte still breaks it.
TEST(Blake3Tree, LargeArtifactsKeepTheirSignet) {
  std::string artifact = bytesOf(3u << 20);
  const std::string payload = artifact;
  appendSignet(artifact);
  EXPECT_EQ(std::string_view(artifact).substr(payload.size()),
            std::string_view(reinterpret_cast<const char*>(signetDigest(signet_domain::kArtifact, payload).data()), 32));
  ASSERT_TRUE(verifySignet(artifact).ok());
  artifact[(2u << 20) + 17] ^= 1;
  EXPECT_FALSE(verifySignet(artifact).ok());
}

}  // namespace
}  // namespace sorvik
