/*
 * Exercises rankByCodingGain, which orders texts by the bits needed to encode a probe against each
 * one. A short probe is found by direct search. A long probe is first shortlisted by the rarity of
 * the fingerprints it shares with each text. RankingDefinition restates the ranking plainly, and
 * its results must match the real function field by field, including on large corpora. The excerpt
 * tests cover the windows cut from a file around each aspect and the pricing of a probe against
 * that excerpt.
 */
#include "kinship/recall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fingerprint/text_fingerprint.h"

namespace sorvik {
namespace {

// One phrase of the given length copied from a reference of the given size. For length 5 and
// reference 6 this is 2*log2(6)+1+log2(7)+1 ≈ 9.9773 bits.
double phraseBits(double length, double reference) {
  return 2 * std::log2(length + 1) + 1 + std::log2(reference + 1) + 1;
}

// The text indexes of the candidates, in ranked order.
std::vector<std::uint32_t> filesOf(const std::vector<RecallCandidate>& candidates) {
  std::vector<std::uint32_t> out;
  for (const RecallCandidate& c : candidates) out.push_back(c.file);
  return out;
}

// Lowercase letters drawn from rng, so a fixed seed gives the same text on every run.
std::string randomText(std::mt19937& rng, std::size_t n) {
  std::string out(n, ' ');
  for (char& c : out) c = static_cast<char>('a' + rng() % 26);
  return out;
}

// Text 3 holds XYZZY only in capitals and does not count. Texts 1 and 2 both hold the probe. Each
// is priced as one phrase with no literals, and its estimate is 9 bits per probe byte: 5*9 = 45.
TEST(RecallRanking, ShortProbePricesEveryTextHoldingIt) {
  const std::vector<std::string_view> texts = {"no match here", "xyzzy\n", "an xyzzy and more xyzzy text",
                                               "XYZZY"};
  auto ranked = rankByCodingGain(texts, "xyzzy", 20);
  ASSERT_TRUE(ranked.ok());
  // The shorter reference names a copy's position in fewer bits.
  ASSERT_EQ(filesOf(*ranked), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_DOUBLE_EQ((*ranked)[0].cost.bits, phraseBits(5, 6));
  EXPECT_DOUBLE_EQ((*ranked)[0].bits_saved, 45.0);
  EXPECT_EQ((*ranked)[0].cost.factors, 1u);
  EXPECT_EQ((*ranked)[0].cost.literals, 0u);

  // A top of zero yields an empty list, not an error.
  auto none = rankByCodingGain(texts, "xyzzy", 0);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  auto first = rankByCodingGain(texts, "xyzzy", 1);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(filesOf(*first), (std::vector<std::uint32_t>{1}));

  // Equal texts tie on cost and estimate and come out in text order.
  const std::vector<std::string_view> twins = {"q", "xyzzy!", "xyzzy!"};
  auto tied = rankByCodingGain(twins, "xyzzy", 5);
  ASSERT_TRUE(tied.ok());
  EXPECT_EQ(filesOf(*tied), (std::vector<std::uint32_t>{1, 2}));
}

// Twelve texts of 3000 random bytes share a 400-byte tail. The probe is 300 bytes of text 5 plus
// 100 bytes of that tail, and text 9 also holds 120 of those bytes. Text 5 must rank first, saving
// more and costing less.
TEST(RecallRanking, LongProbeShortlistsByRareSharedFingerprints) {
  std::mt19937 rng(7);
  std::vector<std::string> owned;
  for (int i = 0; i < 12; ++i) owned.push_back(randomText(rng, 3000));
  const std::string common = randomText(rng, 400);
  for (std::string& text : owned) text += common;  // every text holds it: no information
  const std::string probe = owned[5].substr(1000, 300) + common.substr(0, 100);
  owned[9] += owned[5].substr(1000, 120);  // a partial copy elsewhere
  const std::vector<std::string_view> texts(owned.begin(), owned.end());

  auto ranked = rankByCodingGain(texts, probe, 20);
  ASSERT_TRUE(ranked.ok());
  ASSERT_EQ(filesOf(*ranked), (std::vector<std::uint32_t>{5, 9}));
  EXPECT_GT((*ranked)[0].bits_saved, (*ranked)[1].bits_saved);
  EXPECT_LT((*ranked)[0].cost.bits, (*ranked)[1].cost.bits);

  // Fingerprints that every text holds add nothing, and no shared one means
  // no candidate at all, however cheap the text would be.
  auto background = rankByCodingGain(texts, common.substr(0, 200), 20);
  ASSERT_TRUE(background.ok());
  EXPECT_TRUE(background->empty());
  auto unknown = rankByCodingGain(texts, "0123456789 nothing shares this", 20);
  ASSERT_TRUE(unknown.ok());
  EXPECT_TRUE(unknown->empty());
  // An empty corpus gives an empty list, not an error.
  auto empty = rankByCodingGain({}, probe, 20);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

// The ranking as first defined: every text's fingerprint list and document
// frequencies over all of them, built once per corpus.
struct RankingDefinition {
  // A view of the caller's texts; the corpus must outlive this object.
  std::span<const std::string_view> texts;
  // One fingerprint list per text. rank looks them up with binary_search, so each list must be in
  // ascending order.
  std::vector<std::vector<std::uint64_t>> lists;
  // How many entries across all the texts' lists hold each print.
  std::map<std::uint64_t, double> doc_freq;

  // Built once in the constructor, so rank never rescans the corpus.
  explicit RankingDefinition(std::span<const std::string_view> corpus) : texts(corpus) {
    for (std::string_view text : texts) {
      lists.push_back(textFingerprints(text));
      for (std::uint64_t print : lists.back()) ++doc_freq[print];
    }
  }

  // Each shared print adds -log2(df/N): a print in 1 of 40 texts adds about 5.32 bits, and one in
  // all 40 adds 0. Texts with a positive score are sorted by score, then by index. The shortlist
  // keeps max(4*top, 8) of them: 8 for top 1 and 80 for top 20. Each survivor is cross-parsed with
  // its score as bits_saved. The final order is cost ascending, then bits_saved descending, then
  // text index, cut to top.
  std::vector<RecallCandidate> rank(std::string_view probe, std::uint64_t top) const {
    std::vector<std::pair<double, std::uint32_t>> pool;
    for (std::uint32_t j = 0; j < texts.size(); ++j) {
      double score = 0;
      for (std::uint64_t print : textFingerprints(probe))
        if (std::binary_search(lists[j].begin(), lists[j].end(), print))
          score += -std::log2(doc_freq.at(print) / static_cast<double>(texts.size()));
      if (score > 0) pool.emplace_back(score, j);
    }
    std::sort(pool.begin(), pool.end(),
              [](auto& a, auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
    pool.resize(std::min<std::size_t>(pool.size(), std::max<std::uint64_t>(4 * top, 8)));
    // Pricing itself is checked against the reference's own automaton in the
    // cross-parse tests; here the probe's automaton keeps large texts quick.
    const QueryAutomaton automaton = *buildQueryAutomaton(probe);
    std::vector<RecallCandidate> out;
    for (const auto& [score, j] : pool) out.push_back({score, crossParseReference(automaton, texts[j]), j});
    // The short-probe search applies only when no text shared a fingerprint and the probe has 1 to
    // 7 bytes. Each text holding the probe gets 9 bits per byte as its estimate.
    if (pool.empty() && !probe.empty() && probe.size() < 8)
      for (std::uint32_t j = 0; j < texts.size(); ++j)
        if (texts[j].find(probe) != std::string_view::npos)
          out.push_back({9.0 * static_cast<double>(probe.size()), crossParseReference(automaton, texts[j]), j});
    std::sort(out.begin(), out.end(), [](const RecallCandidate& a, const RecallCandidate& b) {
      if (a.cost.bits != b.cost.bits) return a.cost.bits < b.cost.bits;
      if (a.bits_saved != b.bits_saved) return a.bits_saved > b.bits_saved;
      return a.file < b.file;
    });
    out.resize(std::min<std::size_t>(out.size(), top));
    return out;
  }
};

// Forty texts of about 2000 bytes, and then of about 110000 bytes, are stitched from pieces of six
// sources, with random filler about one time in four. The probes cover a 12-byte source piece, 300
// bytes plus a foreign tail, 2000 bytes, a 5-byte piece of text 7 and an unrelated two-letter
// probe.
TEST(RecallRanking, EqualsItsDefinitionOnSmallAndSplitCorpora) {
  // Texts share pieces of a few sources, so fingerprints recur with every
  // document frequency; the large corpus is ranked in parallel shares.
  std::mt19937 rng(3);
  std::vector<std::string> sources;
  for (int i = 0; i < 6; ++i) sources.push_back(randomText(rng, 20'000));
  for (const std::size_t size : {2'000u, 110'000u}) {
    std::vector<std::string> owned;
    for (int i = 0; i < 40; ++i) {
      std::string text;
      while (text.size() < size) {
        const std::string& source = sources[rng() % sources.size()];
        // Taking the offset below size - 600 keeps every piece of up to 599 bytes inside its
        // source.
        const std::size_t at = rng() % (source.size() - 600);
        text += rng() % 4 == 0 ? randomText(rng, 200) : source.substr(at, 100 + rng() % 500);
      }
      owned.push_back(std::move(text));
    }
    const std::vector<std::string_view> texts(owned.begin(), owned.end());
    const RankingDefinition definition(texts);
    const std::string probes[] = {sources[0].substr(100, 12), sources[1].substr(5'000, 300) + "tail",
                                  sources[2].substr(0, 2'000), owned[7].substr(10, 5), "zz"};
    for (const std::string& probe : probes) {
      for (const std::uint64_t top : {1u, 20u}) {
        auto ranked = rankByCodingGain(texts, probe, top);
        ASSERT_TRUE(ranked.ok());
        const std::vector<RecallCandidate> expected = definition.rank(probe, top);
        ASSERT_EQ(ranked->size(), expected.size()) << size << " " << probe.size() << " " << top;
        for (std::size_t i = 0; i < expected.size(); ++i) {
          EXPECT_EQ((*ranked)[i].file, expected[i].file);
          // The doubles are compared exactly, so any difference in how the bits are summed fails
          // the test.
          EXPECT_EQ((*ranked)[i].bits_saved, expected[i].bits_saved);
          EXPECT_EQ((*ranked)[i].cost.bits, expected[i].cost.bits);
          EXPECT_EQ((*ranked)[i].cost.factors, expected[i].cost.factors);
          EXPECT_EQ((*ranked)[i].cost.literals, expected[i].cost.literals);
        }
      }
    }
  }
}

// The needle is planted at offset 10000 of a 1 MiB file. The window runs 4096 bytes either side of
// it, from 5904 for 4096+13+4096 bytes. Its position is charged against the whole file's size:
// log2(1048577) ≈ 20 bits, not the log2 of the excerpt's size.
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

// The aspects start at 5000 and 5105. Their windows overlap, yet each is kept in full, and a zero
// byte separates them. The absent aspect adds nothing.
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
  // A file shorter than the head comes back whole. Priced against itself, the reference size is
  // its own length, as phraseBits(5, 5) shows.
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

// With no copy in the excerpt, all four bytes are literals at 9 bits each: 36. No position term is
// charged, although the file is 20006 bytes.
TEST(RecallExcerpt, LiteralsOnlyNeedNoPositionCharge) {
  const std::string file = std::string(20'000, 'q') + "abcdef";
  auto cost = priceAgainstExcerpt(file, file.substr(0, 100), "xyz!");
  ASSERT_TRUE(cost.ok());
  EXPECT_EQ(cost->factors, 0u);
  EXPECT_DOUBLE_EQ(cost->bits, 36.0);
}

}  // namespace
}  // namespace sorvik
