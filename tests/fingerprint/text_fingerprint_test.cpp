/*
 * Tests textFingerprints and FingerprintSearch. textFingerprints hashes every 8-byte window and
 * winnows the hashes with windows of four, returning them sorted. FingerprintSearch keeps a
 * probe's prints and reports which of them appear among a text's own fingerprints. Short texts are
 * checked by hand, long ones against a direct set of window minima, and held against a binary
 * search over the text's fingerprints.
 */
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
  // One window's value is FNV-1a over its eight bytes, then splitmix64.
  return splitmix64(fnv1a64(text.substr(p, 8)));
}

TEST(TextFingerprints, ShortTexts) {
  EXPECT_TRUE(textFingerprints("").empty());
  // Seven bytes hold no full window.
  EXPECT_TRUE(textFingerprints("1234567").empty());
  EXPECT_EQ(textFingerprints("12345678"), std::vector<std::uint64_t>{windowHash("12345678", 0)});

  std::string ten = "0123456789";
  // Ten bytes give three windows, fewer than one winnowing window, so all three hashes are kept,
  // sorted.
  std::set<std::uint64_t> all = {windowHash(ten, 0), windowHash(ten, 1), windowHash(ten, 2)};
  EXPECT_EQ(textFingerprints(ten), std::vector<std::uint64_t>(all.begin(), all.end()));

  std::string eleven = "0123456789a";
  // Eleven bytes give four windows, exactly one winnowing window, so only its minimum survives.
  std::uint64_t minimum = windowHash(eleven, 0);
  for (std::size_t p = 1; p < 4; ++p) minimum = std::min(minimum, windowHash(eleven, p));
  EXPECT_EQ(textFingerprints(eleven), std::vector<std::uint64_t>{minimum});

  // Every window of the run is equal, so a single value results.
  EXPECT_EQ(textFingerprints(std::string(100'000, 'z')),
            std::vector<std::uint64_t>{windowHash("zzzzzzzz", 0)});
}

TEST(TextFingerprints, WindowMinimaOfLongTexts) {
  std::mt19937_64 rng(9);
  for (std::size_t length : {12u, 50u, 4'000u, 1'000'000u}) {
    std::string text(length, 'a');
    // About a third of the bytes come from a to d, and the rest are arbitrary, including NUL.
    for (char& c : text) c = static_cast<char>(rng() % 3 == 0 ? 'a' + rng() % 4 : rng());
    std::set<std::uint64_t> expected;
    // p is the last of four consecutive windows. Length 12 gives five windows and two minima.
    for (std::size_t p = 3; p + 8 <= length; ++p) {
      expected.insert(std::min({windowHash(text, p - 3), windowHash(text, p - 2),
                                windowHash(text, p - 1), windowHash(text, p)}));
    }
    EXPECT_EQ(textFingerprints(text), std::vector<std::uint64_t>(expected.begin(), expected.end()))
        << length;
  }
}

TEST(FingerprintSearch, FindsExactlyTheProbePrintsATextHolds) {
  // Few distinct bytes make windows recur, so a print of the probe often
  // occurs in a text as a window that the winnowing passes over there.
  std::mt19937_64 rng(5);
  auto text = [&](std::size_t length) {
    std::string out(length, 'a');
    for (char& c : out) c = static_cast<char>('a' + rng() % 3);
    return out;
  };
  for (std::size_t length : {0u, 7u, 8u, 10u, 11u, 40u, 3'000u}) {
    for (int round = 0; round < 20; ++round) {
      const std::string other = text(length);
      // Pieces of the text and fresh bytes, so prints both occur and not.
      std::string probe = text(100);
      for (std::size_t p = 0; p + 20 <= other.size() && probe.size() < 600; p += 1 + rng() % 200)
        probe += other.substr(p, 8 + rng() % 12) + text(rng() % 3);
      const FingerprintSearch search(probe);
      ASSERT_EQ(std::vector<std::uint64_t>(search.prints().begin(), search.prints().end()), textFingerprints(probe));
      // held starts with 99 to show that held replaces the contents rather than appending.
      std::vector<std::uint32_t> held{99};
      search.held(other, held);
      const std::vector<std::uint64_t> own = textFingerprints(other);
      std::vector<std::uint32_t> expected;
      // The expected indices are ascending positions of probe prints found among the text's
      // winnowed fingerprints. A window present in the text but not chosen there does not count.
      for (std::size_t k = 0; k < search.prints().size(); ++k)
        if (std::binary_search(own.begin(), own.end(), search.prints()[k])) expected.push_back(static_cast<std::uint32_t>(k));
      EXPECT_EQ(held, expected) << length;
    }
  }
  // A probe without fingerprints finds none; a text of one window holds its hash.
  std::vector<std::uint32_t> none{1};
  FingerprintSearch("short").held("some text of any length", none);
  EXPECT_TRUE(none.empty());
  // "12345678" is a single window in both texts, so print 0 is held.
  FingerprintSearch("12345678").held("12345678", none);
  EXPECT_EQ(none, std::vector<std::uint32_t>{0});
}

}  // namespace
}  // namespace sorvik
