#include "kinship/recall.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace sorvik {
namespace {

double phraseBits(double length, double reference) {
  return 2 * std::log2(length + 1) + 1 + std::log2(reference + 1) + 1;
}

std::vector<std::uint32_t> filesOf(const std::vector<RecallCandidate>& candidates) {
  std::vector<std::uint32_t> out;
  for (const RecallCandidate& c : candidates) out.push_back(c.file);
  return out;
}

std::string randomText(std::mt19937& rng, std::size_t n) {
  std::string out(n, ' ');
  for (char& c : out) c = static_cast<char>('a' + rng() % 26);
  return out;
}

TEST(RecallRanking, ShortProbePricesEveryTextHoldingIt) {
  const std::vector<std::string_view> texts = {"no match here", "xyzzy\n", "an xyzzy and more xyzzy text",
                                               "XYZZY"};
  const RecallFeatures features = buildRecallFeatures(texts);
  auto ranked = rankByCodingGain(features, "xyzzy", 20);
  ASSERT_TRUE(ranked.ok());
  // The shorter reference names a copy's position in fewer bits.
  ASSERT_EQ(filesOf(*ranked), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_DOUBLE_EQ((*ranked)[0].cost.bits, phraseBits(5, 6));
  EXPECT_DOUBLE_EQ((*ranked)[0].bits_saved, 45.0);
  EXPECT_EQ((*ranked)[0].cost.factors, 1u);
  EXPECT_EQ((*ranked)[0].cost.literals, 0u);

  auto none = rankByCodingGain(features, "xyzzy", 0);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  auto first = rankByCodingGain(features, "xyzzy", 1);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(filesOf(*first), (std::vector<std::uint32_t>{1}));

  // Equal texts tie on cost and estimate and come out in text order.
  const std::vector<std::string_view> twins = {"q", "xyzzy!", "xyzzy!"};
  auto tied = rankByCodingGain(buildRecallFeatures(twins), "xyzzy", 5);
  ASSERT_TRUE(tied.ok());
  EXPECT_EQ(filesOf(*tied), (std::vector<std::uint32_t>{1, 2}));
}

TEST(RecallRanking, LongProbeShortlistsByRareSharedFingerprints) {
  std::mt19937 rng(7);
  std::vector<std::string> owned;
  for (int i = 0; i < 12; ++i) owned.push_back(randomText(rng, 3000));
  const std::string common = randomText(rng, 400);
  for (std::string& text : owned) text += common;  // every text holds it: no information
  const std::string probe = owned[5].substr(1000, 300) + common.substr(0, 100);
  owned[9] += owned[5].substr(1000, 120);  // a partial copy elsewhere
  const std::vector<std::string_view> texts(owned.begin(), owned.end());

  const RecallFeatures features = buildRecallFeatures(texts);
  auto ranked = rankByCodingGain(features, probe, 20);
  ASSERT_TRUE(ranked.ok());
  ASSERT_EQ(filesOf(*ranked), (std::vector<std::uint32_t>{5, 9}));
  EXPECT_GT((*ranked)[0].bits_saved, (*ranked)[1].bits_saved);
  EXPECT_LT((*ranked)[0].cost.bits, (*ranked)[1].cost.bits);

  // Fingerprints that every text holds add nothing, and no shared one means
  // no candidate at all, however cheap the text would be.
  auto background = rankByCodingGain(features, common.substr(0, 200), 20);
  ASSERT_TRUE(background.ok());
  EXPECT_TRUE(background->empty());
  auto unknown = rankByCodingGain(features, "0123456789 nothing shares this", 20);
  ASSERT_TRUE(unknown.ok());
  EXPECT_TRUE(unknown->empty());
  auto empty = rankByCodingGain(buildRecallFeatures({}), probe, 20);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

TEST(RecallRanking, ParallelFingerprintsMatchSerialOnes) {
  // Above the split threshold the lists are built in shares.
  std::mt19937 rng(3);
  std::vector<std::string> owned;
  for (int i = 0; i < 40; ++i) owned.push_back(randomText(rng, 150'000));
  const std::vector<std::string_view> texts(owned.begin(), owned.end());
  const RecallFeatures features = buildRecallFeatures(texts);
  ASSERT_EQ(features.fingerprint_lists.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); i += 13)
    EXPECT_EQ(features.fingerprint_lists[i], buildRecallFeatures(std::span(texts).subspan(i, 1)).fingerprint_lists[0]);
}

TEST(RecallExcerpt, WindowAroundTheOnlyAspectChargesPositionInWholeFile) {
  std::mt19937 rng(11);
  const std::string probe = "needle_phrase";
  std::string file = randomText(rng, 1u << 20);
  file.replace(10'000, probe.size(), probe);
  const std::vector<std::string_view> aspects = {probe};

  const std::string excerpt = buildExcerpt(file, aspects);
  EXPECT_EQ(excerpt, file.substr(5'904, 8'192 + probe.size()));
  auto cost = priceAgainstExcerpt(file, excerpt, probe);
  ASSERT_TRUE(cost.ok());
  EXPECT_EQ(cost->factors, 1u);
  const double m = static_cast<double>(probe.size());
  EXPECT_NEAR(cost->bits, 2 * std::log2(m + 1) + 2 + std::log2(static_cast<double>(file.size()) + 1), 1e-9);
}

TEST(RecallExcerpt, WindowsRepeatOverlapsAndStopAtTheLimit) {
  const std::string file = std::string(5'000, 'a') + "first" + std::string(100, 'b') + "second" +
                           std::string(5'000, 'c');
  const std::vector<std::string_view> two = {"first", "second", "absent"};
  const std::string excerpt = buildExcerpt(file, two);
  const std::string w1 = file.substr(5'000 - 4'096, 4'096 + 5 + 4'096);
  const std::string w2 = file.substr(5'105 - 4'096, 4'096 + 6 + 4'096);
  EXPECT_EQ(excerpt, w1 + '\0' + w2);

  // No aspect occurs: the head of the file, and no charge when it is whole.
  const std::vector<std::string_view> missing = {"zzz"};
  EXPECT_EQ(buildExcerpt(file, missing), file.substr(0, kExcerptHead));
  EXPECT_EQ(buildExcerpt("short", missing), "short");
  auto whole = priceAgainstExcerpt("short", "short", "short");
  ASSERT_TRUE(whole.ok());
  EXPECT_DOUBLE_EQ(whole->bits, phraseBits(5, 5));

  // Ten far-apart aspects of 8 KiB windows fill the excerpt to its limit.
  std::string wide;
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) {
    names.push_back("mark" + std::to_string(i) + "x");
    wide += std::string(9'000, '.') + names.back();
  }
  const std::vector<std::string_view> marks(names.begin(), names.end());
  const std::string full = buildExcerpt(wide, marks);
  EXPECT_EQ(full.size(), kExcerptLimit);
  EXPECT_EQ(full.substr(0, 4'096 + 6 + 4'096), wide.substr(9'000 - 4'096, 4'096 + 6 + 4'096));
}

TEST(RecallExcerpt, LiteralsOnlyNeedNoPositionCharge) {
  const std::string file = std::string(20'000, 'q') + "abcdef";
  auto cost = priceAgainstExcerpt(file, file.substr(0, 100), "xyz!");
  ASSERT_TRUE(cost.ok());
  EXPECT_EQ(cost->factors, 0u);
  EXPECT_DOUBLE_EQ(cost->bits, 36.0);
}

}  // namespace
}  // namespace sorvik
