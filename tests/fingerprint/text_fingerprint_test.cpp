#include "fingerprint/text_fingerprint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

#include "fingerprint/fingerprint_hash.h"

namespace sorvik {
namespace {

std::uint64_t windowHash(std::string_view text, std::size_t p) {
  return splitmix64(fnv1a64(text.substr(p, 8)));
}

TEST(TextFingerprints, ShortTexts) {
  EXPECT_TRUE(textFingerprints("").empty());
  EXPECT_TRUE(textFingerprints("1234567").empty());
  EXPECT_EQ(textFingerprints("12345678"), std::vector<std::uint64_t>{windowHash("12345678", 0)});

  std::string ten = "0123456789";
  std::set<std::uint64_t> all = {windowHash(ten, 0), windowHash(ten, 1), windowHash(ten, 2)};
  EXPECT_EQ(textFingerprints(ten), std::vector<std::uint64_t>(all.begin(), all.end()));

  std::string eleven = "0123456789a";
  std::uint64_t minimum = windowHash(eleven, 0);
  for (std::size_t p = 1; p < 4; ++p) minimum = std::min(minimum, windowHash(eleven, p));
  EXPECT_EQ(textFingerprints(eleven), std::vector<std::uint64_t>{minimum});

  EXPECT_EQ(textFingerprints(std::string(100'000, 'z')),
            std::vector<std::uint64_t>{windowHash("zzzzzzzz", 0)});
}

TEST(TextFingerprints, WindowMinimaOfLongTexts) {
  std::mt19937_64 rng(9);
  for (std::size_t length : {12u, 50u, 4'000u, 1'000'000u}) {
    std::string text(length, 'a');
    for (char& c : text) c = static_cast<char>(rng() % 3 == 0 ? 'a' + rng() % 4 : rng());
    std::set<std::uint64_t> expected;
    for (std::size_t p = 3; p + 8 <= length; ++p) {
      expected.insert(std::min({windowHash(text, p - 3), windowHash(text, p - 2),
                                windowHash(text, p - 1), windowHash(text, p)}));
    }
    EXPECT_EQ(textFingerprints(text), std::vector<std::uint64_t>(expected.begin(), expected.end()))
        << length;
  }
}

}  // namespace
}  // namespace sorvik
