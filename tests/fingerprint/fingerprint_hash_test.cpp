#include "fingerprint/fingerprint_hash.h"

#include <gtest/gtest.h>

namespace sorvik {
namespace {

TEST(FingerprintHash, Fnv1a64PublishedVectors) {
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
  // Continuing a hash equals hashing the concatenation.
  EXPECT_EQ(fnv1a64("bar", fnv1a64("foo")), fnv1a64("foobar"));
}

TEST(FingerprintHash, Splitmix64PublishedSequence) {
  // The generator adds the golden gamma and then finalises; its published
  // outputs from seed 0 and from seed 1234567 are finaliser values.
  constexpr std::uint64_t kGamma = 0x9e3779b97f4a7c15ull;
  EXPECT_EQ(splitmix64(0), 0xe220a8397b1dcdafull);
  EXPECT_EQ(splitmix64(kGamma), 0x6e789e6aa1b965f4ull);
  EXPECT_EQ(splitmix64(2 * kGamma), 0x06c45d188009454full);
  const std::uint64_t seeded[] = {6457827717110365317ull, 3203168211198807973ull,
                                  9817491932198370423ull, 4593380528125082431ull,
                                  16408922859458223821ull};
  std::uint64_t state = 1234567;
  for (std::uint64_t expected : seeded) {
    EXPECT_EQ(splitmix64(state), expected);
    state += kGamma;
  }
}

}  // namespace
}  // namespace sorvik
