/*
 * Tests the Huffman-shaped wavelet tree. Code lengths come from symbol counts and canonical codes
 * from the lengths. The tree is built from a symbol sequence with one RRR bitvector per node, and
 * codexRank answers rank queries by descending along a symbol's code. Stored code lengths are also
 * validated when read back.
 */
#include "codex/wavelet_tree.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codex/codex_queries.h"

namespace sorvik {
namespace {

SymbolCounts countsOf(const std::vector<std::uint16_t>& symbols) {
  SymbolCounts counts{};
  // Tallies each symbol; SymbolCounts is indexed by symbol value.
  for (std::uint16_t s : symbols) ++counts[s];
  return counts;
}

TEST(WaveletTree, HuffmanLengthsAndCanonicalCodes) {
  SymbolCounts counts{};
  counts[0] = 1, counts[1] = 1, counts[2] = 2, counts[3] = 4;
  // Counts 1, 1, 2 and 4 give lengths 3, 3, 2 and 1, so the most frequent symbol has the shortest
  // code.
  CodeLengths lengths = computeCodeLengths(counts);
  EXPECT_EQ(lengths[0], 3);
  EXPECT_EQ(lengths[1], 3);
  EXPECT_EQ(lengths[2], 2);
  EXPECT_EQ(lengths[3], 1);
  // Canonical codes count upward within a length and shift left as the length grows: 0, then 10,
  // then 110 and 111, with the smaller symbol first.
  SymbolCodes codes = assignCanonicalCodes(lengths);
  EXPECT_EQ(codes[3], 0b0u);
  EXPECT_EQ(codes[2], 0b10u);
  EXPECT_EQ(codes[0], 0b110u);
  EXPECT_EQ(codes[1], 0b111u);

  SymbolCounts two{};
  two[0] = 1, two[200] = 9;
  // Two symbols each get one bit, and the lower symbol takes 0 however the counts fall.
  CodeLengths two_lengths = computeCodeLengths(two);
  SymbolCodes two_codes = assignCanonicalCodes(two_lengths);
  EXPECT_EQ(two_lengths[0], 1);
  EXPECT_EQ(two_lengths[200], 1);
  EXPECT_EQ(two_codes[0], 0u);
  EXPECT_EQ(two_codes[200], 1u);

  // Equal weights: a leaf beats a merged entry, so 1,1,2,2 gives a balanced
  // code (a merged-first rule would give 3,3,2,1).
  SymbolCounts tie{};
  tie[5] = 1, tie[6] = 1, tie[7] = 2, tie[8] = 2;
  CodeLengths tie_lengths = computeCodeLengths(tie);
  for (unsigned s = 5; s <= 8; ++s) EXPECT_EQ(tie_lengths[s], 2) << s;
}

TEST(WaveletTree, SentinelOnlyTree) {
  std::vector<std::uint16_t> symbols{0};
  // A lone symbol still gets a 1-bit code: one node whose child0 is its leaf, no child1, and a
  // single 0 bit.
  WaveletTree tree = buildWaveletTree(symbols, countsOf(symbols));
  ASSERT_EQ(tree.nodes.size(), 1u);
  EXPECT_EQ(tree.code_lengths[0], 1);
  EXPECT_EQ(tree.nodes[0].child0, leafLink(0));
  EXPECT_EQ(tree.nodes[0].child1, kNoChild);
  EXPECT_FALSE(rrrAccess(tree.nodes[0].bits, 0));
}

TEST(WaveletTree, RankByCodeDescentMatchesCounting) {
  std::mt19937_64 rng(11);
  // 257 symbols reach past a byte; the geometric draw makes codes of very different lengths.
  for (unsigned alphabet : {2u, 5u, 40u, 257u}) {
    for (std::size_t n : {1u, 64u, 1000u, 30000u}) {
      // A skewed distribution so codes have very different lengths.
      std::geometric_distribution<unsigned> pick(alphabet > 2 ? 0.15 : 0.5);
      std::vector<std::uint16_t> symbols(n);
      for (auto& s : symbols) s = static_cast<std::uint16_t>(pick(rng) % alphabet);
      SymbolCounts counts = countsOf(symbols);
      Codex codex;
      codex.tree = buildWaveletTree(symbols, counts);
      codex.n = n;

      // Child lengths follow their parent's bit counts.
      for (const WaveletNode& node : codex.tree.nodes) {
        std::uint64_t ones = rrrRank(node.bits, node.bits.length());
        if (node.child0 >= 0) {
          // Zeros go to child0 and ones to child1, so the child lengths add up to the parent's.
          EXPECT_EQ(codex.tree.nodes[node.child0].bits.length(), node.bits.length() - ones);
        }
        if (node.child1 >= 0) {
          EXPECT_EQ(codex.tree.nodes[node.child1].bits.length(), ones);
        }
      }
      std::vector<std::uint64_t> running(kSymbolCount, 0);
      // Checks about 200 evenly spaced positions plus the end, rather than every position.
      std::size_t stride = std::max<std::size_t>(1, n / 200);
      for (std::size_t i = 0; i <= n; ++i) {
        if (i % stride == 0 || i == n) {
          for (unsigned s = 0; s < alphabet; ++s) {
            // Symbols absent from the text have no code, so they are not queried.
            if (counts[s] == 0) continue;
            ASSERT_EQ(codexRank(codex, s, i), running[s]) << "alphabet " << alphabet << " n " << n << " i " << i;
          }
        }
        if (i == n) break;
        ++running[symbols[i]];
      }
    }
  }
}

TEST(WaveletTree, ReadCodeLengths) {
  auto stored = [](std::initializer_list<std::pair<unsigned, unsigned>> entries) {
    // One length byte per symbol, where 0 means the symbol is absent.
    std::string bytes(kSymbolCount, '\0');
    for (auto [symbol, length] : entries) bytes[symbol] = static_cast<char>(length);
    return bytes;
  };
  // A length of 64 is refused, and so is a table with no symbols at all.
  EXPECT_EQ(readCodeLengths(stored({{0, 64}, {1, 1}})).error(), Error::Corrupt);
  EXPECT_EQ(readCodeLengths(stored({})).error(), Error::Corrupt);
  // Three 1-bit codes over-fill the code space (3/2). One 1-bit and one 2-bit code leave a quarter
  // unused (3/4), and both are refused.
  EXPECT_EQ(readCodeLengths(stored({{0, 1}, {1, 1}, {2, 1}})).error(), Error::Corrupt);
  EXPECT_EQ(readCodeLengths(stored({{0, 1}, {1, 2}})).error(), Error::Corrupt);  // incomplete
  // Lengths 1, 2 and 2 exactly fill the space and yield codes 0, 10 and 11.
  Result<CanonicalCode> complete = readCodeLengths(stored({{0, 1}, {1, 2}, {2, 2}}));
  ASSERT_TRUE(complete.ok());
  EXPECT_EQ(complete->codes[0], 0u);
  EXPECT_EQ(complete->codes[1], 0b10u);
  EXPECT_EQ(complete->codes[2], 0b11u);
  // A table with a single symbol is accepted, here with a length of 5.
  EXPECT_TRUE(readCodeLengths(stored({{9, 5}})).ok());
}

}  // namespace
}  // namespace sorvik
