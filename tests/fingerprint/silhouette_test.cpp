/*
 * Tests the structural silhouette. SilhouetteTokenizer reduces source text to a token stream:
 * identifiers become "I", numbers "N", strings "S", comments vanish, and other bytes stand alone.
 * The streaming path (pushSilhouetteToken then finishSilhouette) is compared with a plain rewrite
 * of the same steps. Shingles cover five tokens, and winnowing uses windows of four shingles.
 * Short, repetitive and degenerate inputs must still give a bounded record.
 */
#include "fingerprint/silhouette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fingerprint/fingerprint_hash.h"

namespace sorvik {
namespace {

std::vector<std::string> tokensOf(std::string_view text) {
  std::vector<std::string> tokens;
  SilhouetteTokenizer tokenizer(text);
  std::string_view token;
  while (tokenizer.next(token)) tokens.emplace_back(token);
  return tokens;
}

using Tokens = std::vector<std::string>;

TEST(SilhouetteTokens, Table) {
  struct Case {
    std::string_view text;
    Tokens tokens;
  };
  const Case cases[] = {
      {"if (x == 0x1F) { return \"a\\\"b\"; } // done\n",
       {"if", "(", "I", "=", "=", "N", ")", "{", "return", "S", ";", "}"}},
      {"If x abcdefghijklmno usingnamespace exhaustive fn iff",
       {"I", "I", "I", "usingnamespace", "exhaustive", "fn", "I"}},
      {"#include <stdio.h>\nint x;", {"I", "I", ";"}},
      {"'unterminated\nx", {"S", "I"}},
      {"'''never closed\n x = 1", {"S"}},
      {"\"\"\"doc \"\" \"\"\" y", {"S", "I"}},
      {"`tpl ${a}` z", {"S", "I"}},
      {"1.5e10 0x1F 1e-5", {"N", "N", "N", "-", "N"}},
      {"a/*b*/c/ /", {"I", "I", "/", "/"}},
      {"/* open", {}},
      {"x // y\nz # w", {"I", "I"}},
      {"\xC3\xA9t\xC3\xA9", {"\xC3", "\xA9", "I", "\xC3", "\xA9"}},
      {"_id9 9id", {"I", "N"}},
      {"s = 'a\\'b' \"x\\", {"I", "=", "S", "S"}},
      {std::string_view("a\0b", 3), {"I", std::string(1, '\0'), "I"}},
      {"", {}},
      {" \t\r\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokensOf(c.text), c.tokens) << c.text;
}

// The silhouette written out plainly: every shingle listed, every window
// minimum collected into a set, then finalised and sorted.
Silhouette referenceSilhouette(const std::vector<std::string>& tokens) {
  std::vector<std::uint64_t> hashes;
  // Tokens are hashed by their text, so equal text gives equal hashes.
  for (const std::string& token : tokens) hashes.push_back(fnv1a64(token));
  std::vector<std::uint64_t> shingles;
  for (std::size_t i = 4; i < hashes.size(); ++i) {
    std::uint64_t h = kFnvOffsetBasis;
    for (std::size_t k = i - 4; k <= i; ++k)
      for (int b = 0; b < 8; ++b) h = fnv1a64Step(h, static_cast<unsigned char>(hashes[k] >> (8 * b)));
    shingles.push_back(h);
  }
  std::set<std::uint64_t> minima;
  // With five or more shingles, each window of four contributes its minimum. One to four shingles
  // keep their single minimum, and fewer than five tokens give nothing.
  if (shingles.size() >= 5) {
    for (std::size_t i = 0; i + 4 <= shingles.size(); ++i)
      minima.insert(*std::min_element(shingles.begin() + i, shingles.begin() + i + 4));
  } else if (!shingles.empty()) {
    minima.insert(*std::min_element(shingles.begin(), shingles.end()));
  }
  std::set<std::uint64_t> finalised;
  // The minima are deduplicated before finalising, and the set re-sorts the finalised values, so
  // the first kSilhouetteValues taken are the smallest.
  for (std::uint64_t m : minima) finalised.insert(splitmix64(m));
  Silhouette silhouette;
  for (std::uint64_t v : finalised) {
    if (silhouette.count == kSilhouetteValues) break;
    silhouette.values[silhouette.count++] = v;
  }
  return silhouette;
}

TEST(Silhouette, ShortStreams) {
  EXPECT_EQ(computeSilhouette(""), Silhouette{});
  // Four tokens form no shingle.
  EXPECT_EQ(computeSilhouette("a b c d"), Silhouette{});
  Silhouette five = computeSilhouette("a b c d e");
  ASSERT_EQ(five.count, 1);
  std::uint64_t i_hash = fnv1a64("I");
  std::uint64_t shingle = kFnvOffsetBasis;
  for (int k = 0; k < 5; ++k)
    for (int b = 0; b < 8; ++b) shingle = fnv1a64Step(shingle, static_cast<unsigned char>(i_hash >> (8 * b)));
  EXPECT_EQ(five.values[0], splitmix64(shingle));
  // One to four shingles: exactly one value.
  for (std::string_view text : {"f(x);", "f(x, y);", "return f(x);"}) {
    EXPECT_EQ(computeSilhouette(text).count, 1) << text;
  }
}

TEST(Silhouette, StreamingWinnowMatchesPlainWinnow) {
  std::mt19937_64 rng(5);
  const std::vector<std::string> vocabulary = {"I", "N", "S", "(", ")", "{", "}", ";", "=", "if",
                                               "return", ",", "+", "for", "while"};
  for (std::size_t length : {5u, 6u, 7u, 8u, 9u, 12u, 40u, 300u, 5'000u, 60'000u}) {
    for (std::size_t narrow : {std::size_t{2}, std::size_t{4}, vocabulary.size()}) {
      std::vector<std::string> tokens;
      // A vocabulary of two makes shingles repeat and window minima tie.
      for (std::size_t i = 0; i < length; ++i) tokens.push_back(vocabulary[rng() % narrow]);
      ShingleState state;
      for (const std::string& token : tokens) pushSilhouetteToken(state, token);
      Silhouette silhouette = finishSilhouette(state);
      EXPECT_EQ(silhouette, referenceSilhouette(tokens)) << length << " " << narrow;
      // length starts at 5, so this cannot underflow. There are shingles minus 3 windows, which
      // bounds the distinct minima.
      std::size_t shingles = length - 4;
      if (shingles >= 5) {
        EXPECT_LE(silhouette.count, shingles - 3);
      }
    }
  }
}

TEST(Silhouette, BadInputsGiveARecord) {
  std::string one_line(4u << 20, 'x');
  for (std::size_t i = 0; i < one_line.size(); i += 7) one_line[i] = ' ';
  std::string nuls(100'000, '\0');
  std::string quotes(1'000'000, '"');
  std::string slashes(1'000'000, '/');
  for (const std::string& text : {one_line, nuls, quotes, slashes}) {
    Silhouette silhouette = computeSilhouette(text);
    EXPECT_LE(silhouette.count, kSilhouetteValues);
  }
  // Every NUL is an identical token, so all shingles share one hash.
  EXPECT_EQ(computeSilhouette(nuls).count, 1);  // one repeated shingle
}

}  // namespace
}  // namespace sorvik
