/*
 * Checks the greedy cross-parse price of a query against a reference. The query is read left to
 * right. The longest reference match of at least min(query length, 4) bytes becomes a factor
 * priced at 2·log2(len + 1) + 1 + log2(n + 1) + 1 bits; otherwise one byte is a 9-bit literal.
 * Results are compared with a table, a brute-force substring parse, the reversed query-automaton
 * walk, crossParseBits over a list of texts, and a 4 MiB reference.
 */
#include "codex/cross_parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace sorvik {
namespace {

using namespace std::string_view_literals;

// Length code plus position code. For length 3 and n = 7: 2·2 + 3 + 2 = 9 bits.
double factorBits(double length, double n) {
  return 2 * std::log2(length + 1) + std::log2(n + 1) + 2;
}

CrossParseCost price(std::string_view reference, std::string_view query) {
  Result<SuffixAutomaton> built = buildSuffixAutomaton(reference);
  EXPECT_TRUE(built);
  return crossParse(*built, query);
}

// The same greedy parse with the longest match found by plain substring search.
CrossParseCost bruteForce(std::string_view reference, std::string_view query) {
  CrossParseCost cost;
  const std::size_t m = query.size();
  const double position_bits = std::log2(static_cast<double>(reference.size()) + 1.0) + 1.0;
  std::size_t i = 0;
  while (i < m) {
    std::size_t longest = 0;
    // Grows the match one byte at a time while the longer substring still occurs in the reference.
    while (i + longest < m && reference.find(query.substr(i, longest + 1)) != std::string_view::npos)
      ++longest;
    // The threshold shrinks for short queries, so "ab" against "xaby" is one factor. In "abcx"
    // against "abcd", the match "abc" has length 3 below 4, giving four literals.
    if (longest < std::min<std::size_t>(m, 4)) {
      cost.bits += 9;
      ++cost.literals;
      ++i;
    } else {
      cost.bits += (2.0 * std::log2(static_cast<double>(longest) + 1.0) + 1.0) + position_bits;
      ++cost.factors;
      i += longest;
    }
  }
  return cost;
}

struct PriceCase {
  const char* name;
  std::string_view reference;
  std::string_view query;
  double bits;
  std::uint32_t factors;
  std::uint32_t literals;
};

TEST(CrossParse, PricesTable) {
  // Worked rows: "empty reference" is 5 literals × 9 = 45, counting the NUL. In "pieces only" each
  // match is at most 2 of 3 bytes, giving 27. "literal then factor" pays 9 for the 'a' absent from
  // "bcde".
  const PriceCase cases[] = {
      {"empty query", "abc", "", 0, 0, 0},
      {"empty reference", "", "ab\0cd"sv, 45, 0, 5},
      {"whole match", "xxabcxx", "abc", factorBits(3, 7), 1, 0},
      {"pieces only", "ab bc", "abc", 27, 0, 3},
      {"two factors", "abcd", "abcdabcd", 2 * factorBits(4, 4), 2, 0},
      {"short walks are literals", "abcd", "abcx", 36, 0, 4},
      {"short query matched whole", "xaby", "ab", factorBits(2, 4), 1, 0},
      {"short query unmatched", "a b", "ab", 18, 0, 2},
      {"one byte query", "q", "q", factorBits(1, 1), 1, 0},
      {"file holding the probe and a newline", "xyzzy\n", "xyzzy", factorBits(5, 6), 1, 0},
      {"literal then factor", "bcde", "abcde", 9 + factorBits(4, 4), 1, 1},
      {"NUL bytes copy", "\0\0\0\0x"sv, "\0\0\0\0"sv, factorBits(4, 5), 1, 0},
  };
  for (const PriceCase& c : cases) {
    const CrossParseCost cost = price(c.reference, c.query);
    EXPECT_NEAR(cost.bits, c.bits, 1e-9) << c.name;
    EXPECT_EQ(cost.factors, c.factors) << c.name;
    EXPECT_EQ(cost.literals, c.literals) << c.name;
  }
  // A three-byte copy costs 6 + log2(n + 1) bits.
  EXPECT_DOUBLE_EQ(price("xxabcxx", "abc").bits, 6 + std::log2(8.0));
  // The recall row of "xyzzy" against a file holding "xyzzy\n".
  EXPECT_NEAR(1 - price("xyzzy\n", "xyzzy").bits / 45, 0.7783, 5e-5);
}

TEST(CrossParse, MatchesBruteForceLongestMatchOnRandomTexts) {
  std::mt19937 rng(99);
  const std::string alphabets[] = {std::string("ab"), std::string("abcd"),
                                   std::string("a\0\xff", 3), std::string("abcdefghijklmnop")};
  for (int round = 0; round < 400; ++round) {
    // The third alphabet holds NUL and 0xff bytes. The fourth uses a 600-byte reference instead of
    // 120.
    const std::string& alphabet = alphabets[round % 4];
    auto randomText = [&](std::size_t max_len) {
      std::string text(rng() % (max_len + 1), 'a');
      for (char& c : text) c = alphabet[rng() % alphabet.size()];
      return text;
    };
    const std::string reference = randomText(round % 4 == 3 ? 600 : 120);
    std::string query = randomText(60);
    // Splice in pieces of the reference so long copies occur too.
    if (!reference.empty() && round % 2 == 0) {
      const std::size_t at = rng() % reference.size();
      query.insert(rng() % (query.size() + 1), reference.substr(at, 1 + rng() % 30));
    }
    const CrossParseCost want = bruteForce(reference, query);
    Result<QueryAutomaton> automaton = buildQueryAutomaton(query);
    ASSERT_TRUE(automaton);
    // The reference's suffix automaton and the query's automaton run over the reference must both
    // equal the brute force. bits is compared exactly, not within a tolerance.
    for (const CrossParseCost& got : {price(reference, query), crossParseReference(*automaton, reference)}) {
      ASSERT_EQ(got.factors, want.factors) << round;
      ASSERT_EQ(got.literals, want.literals) << round;
      ASSERT_EQ(got.bits, want.bits) << round;
    }
    // A query found whole is one copy, priced without any automaton.
    if (!query.empty() && reference.find(query) != std::string::npos) {
      // wholeCopyCost needs only the two lengths and must match the parse bit for bit.
      const CrossParseCost whole = wholeCopyCost(query.size(), reference.size());
      ASSERT_EQ(whole.factors, 1u);
      ASSERT_EQ(whole.bits, want.bits) << round;
    }
  }
}

TEST(CrossParse, CrossParseBitsPricesTheNamedText) {
  const std::vector<std::string_view> texts = {"nothing here", "the probe text", ""};
  // Text 1 (14 bytes) holds the 10-byte query whole, so the price is factorBits(10, 14).
  Result<CrossParseCost> hit = crossParseBits(texts, 1, "probe text");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->factors, 1u);
  EXPECT_DOUBLE_EQ(hit->bits, factorBits(10, 14));

  // An empty text has nothing to copy, so each of the 3 query bytes is a literal.
  Result<CrossParseCost> empty = crossParseBits(texts, 2, "abc");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->literals, 3u);

  // Index 3 is past the three texts and gives InvalidArgument.
  Result<CrossParseCost> missing = crossParseBits(texts, 3, "abc");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), Error::InvalidArgument);
}

// A 4 MiB single line (words, NULs and high bytes, no newline) and long
// queries price without blow-up; a query cut from the file is one copy.
TEST(CrossParse, LargeSingleLineReference) {
  std::mt19937_64 rng(7);
  const std::string_view words[] = {"return", " ", "value", "(", ")", ";", "\0"sv, "\xc3\xa9",
                                    "index", "+", "{", "}", "0x", "\xff"};
  std::string block;
  while (block.size() < (256u << 10)) block += words[rng() % std::size(words)];
  // Trims the block to exactly 256 KiB, since the last word may overshoot.
  block.resize(256u << 10);
  // Near-repeats, as in logs and generated data, with a mark per copy.
  std::string reference;
  // Each copy of the block is followed by the next letter, starting at 'A', so copies differ by
  // their mark.
  for (char mark = 'A'; reference.size() < (4u << 20); ++mark) reference += block + mark;
  reference.resize(4u << 20);
  // A 64 KiB query cut at 3 MiB occurs whole in the reference, so it prices as one copy.
  const std::string query = reference.substr(3u << 20, 64 << 10);
  const std::vector<std::string_view> texts = {reference};

  Result<CrossParseCost> cost = crossParseBits(texts, 0, query);
  ASSERT_TRUE(cost);
  EXPECT_EQ(cost->factors, 1u);
  EXPECT_EQ(cost->literals, 0u);
  EXPECT_DOUBLE_EQ(cost->bits, factorBits(query.size(), reference.size()));
  Result<QueryAutomaton> automaton = buildQueryAutomaton(query);
  ASSERT_TRUE(automaton);
  EXPECT_EQ(crossParseReference(*automaton, reference).bits, cost->bits);

  // Fresh random bytes rarely hold a four-byte run of the reference: mostly
  // literals around the one long copy spliced into the middle.
  std::string noisy(8192, '\0');
  for (char& c : noisy) c = static_cast<char>(rng() & 0xff);
  noisy.insert(4096, reference.substr(1000, 4096));
  cost = crossParseBits(texts, 0, noisy);
  ASSERT_TRUE(cost);
  automaton = buildQueryAutomaton(noisy);
  ASSERT_TRUE(automaton);
  const CrossParseCost reversed = crossParseReference(*automaton, reference);
  EXPECT_EQ(reversed.bits, cost->bits);
  EXPECT_EQ(reversed.literals, cost->literals);
  EXPECT_GE(cost->factors, 1u);
  EXPECT_GT(cost->literals, 7000u);
  // At most 9 bits for each of the 8192 random bytes, plus 100 bits of slack for the factors.
  EXPECT_LT(cost->bits, 9.0 * (noisy.size() - 4096) + 100);
}

}  // namespace
}  // namespace sorvik
