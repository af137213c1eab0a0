/*
 * Checks every way of searching for a set of literals against a naive leftmost search. The forms
 * are the searcher picked by chooseLiteralSearcher and run by runLiteralSearcher, findLiteralSet
 * from any start, and the nibble-mask scan on each runnable vector path. Random lists also check
 * which searcher kind is picked for a given count and length. The named cases pin edge answers,
 * and two larger lists exercise trie states with many edges and candidates in every vector lane.
 */
#include "match/literals/literal_set_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "match/literals/literal_plan.h"
#include "support/finder_test_support.h"
#include "support/literal_texts.h"

namespace sorvik {
namespace {

using testing::bytesOf;
using testing::ExactBuffer;
using testing::naiveFind;
using testing::pathName;
using testing::runnablePaths;
using Bytes = std::span<const std::uint8_t>;

using Literals = testing::LiteralTexts;

// Returns the smallest start of any literal at or after `from`. Which literal matched is not
// recorded, only where.
std::optional<std::uint64_t> naiveLeftmost(Bytes haystack, std::uint64_t from, const Literals& literals) {
  std::optional<std::uint64_t> best;
  for (const std::string& text : literals.texts)
    if (auto at = naiveFind(haystack, from, bytesOf(text)); at && (!best || *at < *best)) best = at;
  return best;
}

// A random list over a small alphabet (so literals overlap, share prefixes
// and repeat) with, now and then, empty and one-byte literals, NUL and 0xFF
// bytes, literals longer than the haystack and one literal a prefix of all
// others; the haystack has some of them planted.
struct RandomCase {
  // Holds the random list used as the set of literals.
  Literals literals;
  // Holds the haystack, which is cut to the chosen size and may end inside a planted literal.
  std::string haystack;
};

RandomCase randomCase(std::mt19937_64& rng, std::size_t max_literals) {
  static const std::string kAlphabets[] = {"ab", "abc\x00\xFF", "xyz_09", std::string("\x00\xFF", 2)};
  const std::string& alphabet = kAlphabets[rng() % 4];
  auto byte = [&] { return alphabet[rng() % alphabet.size()]; };
  RandomCase c;
  // The list has 1 to max_literals entries.
  const std::size_t count = 1 + rng() % max_literals;
  // In a third of the cases lengths run from 0 to 6, so empty and one-byte literals appear.
  // Otherwise they run from 2 to 8.
  const bool allow_short = rng() % 3 == 0;
  const std::size_t haystack_size = rng() % 300;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t length = (allow_short ? 0 : 2) + rng() % 7;
    // About one literal in 40 is 1 to 3 bytes longer than the haystack, so it can never match.
    if (rng() % 40 == 0) length = haystack_size + 1 + rng() % 3;
    std::string text;
    for (std::size_t j = 0; j < length; ++j) text.push_back(byte());
    c.literals.texts.push_back(text);
  }
  // In a fifth of the lists with more than two literals, every literal of two or more bytes has
  // its first two bytes replaced by the first two bytes of the first literal.
  if (count > 2 && rng() % 5 == 0) {
    const std::string head = c.literals.texts[0].substr(0, 2);
    for (std::string& text : c.literals.texts)
      if (text.size() >= 2) text.replace(0, 2, head);
  }
  // One step in eight appends a whole literal, the others one random byte. The final resize can
  // cut off the last planted literal.
  while (c.haystack.size() < haystack_size) {
    if (rng() % 8 == 0) {
      c.haystack += c.literals.texts[rng() % count];
    } else {
      c.haystack.push_back(byte());
    }
  }
  c.haystack.resize(haystack_size);
  return c;
}

// One literal gives SingleNeedle, and more than 64 give Trie. Anything else gives PackedSet when
// every literal has at least 2 bytes, otherwise PlainList. For example, 12 literals that include
// an empty one give PlainList.
LiteralSearcherKind kindFor(std::size_t count, bool all_long) {
  if (count == 1) return LiteralSearcherKind::SingleNeedle;
  if (count > 64) return LiteralSearcherKind::Trie;
  return all_long ? LiteralSearcherKind::PackedSet : LiteralSearcherKind::PlainList;
}

TEST(LiteralSetScan, EveryFormAgreesWithANaiveSearch) {
  std::mt19937_64 rng(20261212);
  std::set<LiteralSearcherKind> kinds_seen;
  for (int round = 0; round < 3000; ++round) {
    // Every fourth round allows up to 120 literals, so the Trie form is reached too.
    RandomCase c = randomCase(rng, round % 4 == 0 ? 120 : 12);
    ExactBuffer haystack(c.haystack);
    LiteralList list = c.literals.list();
    const bool all_long = std::all_of(list.begin(), list.end(), [](const Literal& l) { return l.size() >= 2; });
    SCOPED_TRACE(::testing::Message() << "round " << round << ", " << list.size() << " literals");

    // The flag alternates with the round's parity, and makeLiteralPlan is passed as the third
    // argument.
    Result<LiteralSearcher> searcher = chooseLiteralSearcher(list, round % 2 == 0, makeLiteralPlan);
    ASSERT_TRUE(searcher);
    ASSERT_EQ(searcher->kind, kindFor(list.size(), all_long));
    kinds_seen.insert(searcher->kind);
    EXPECT_EQ(runLiteralSearcher(*searcher, haystack.bytes()), naiveLeftmost(haystack.bytes(), 0, c.literals));

    // The start can lie up to two bytes past the end.
    const std::uint64_t from = rng() % (c.haystack.size() + 3);
    const auto expected = naiveLeftmost(haystack.bytes(), from, c.literals);
    EXPECT_EQ(findLiteralSet(haystack.bytes(), from, list), expected) << "from " << from;
    LiteralSetMasks masks = buildLiteralSetMasks(list);
    // The mask scan is only checked for lists whose masks were accepted.
    if (!masks.accepted) continue;
    for (VectorPath path : runnablePaths())
      EXPECT_EQ(scanLiteralSetNibblesOn(path, masks, haystack.bytes(), from), expected) << pathName(path);
  }
  // Over 3000 rounds each of the four kinds must have been picked at least once.
  EXPECT_EQ(kinds_seen.size(), 4u);
}

TEST(LiteralSetScan, NamedCases) {
  struct Case {
    const char* name;
    std::vector<std::string> literals;
    std::string haystack;
    std::uint64_t from;
    std::optional<std::uint64_t> expected;
  };
  const std::string forty = std::string(38, '.') + "zq";
  // In "xabcd" the answer is 1, where "abcd" starts, even though "bc" ends first: the leftmost
  // start wins. The forty-byte haystack has "zq" at 38, so a start of 41 lies past its end.
  const Case cases[] = {
      {"abcd starts before bc ends", {"abcd", "bc"}, "xabcd", 0, 1},
      {"one-byte literal among others", {"ab", "x", "cd"}, "..x..cd", 0, 2},
      {"empty literal answers from", {"ab", ""}, "xxab", 3, 3},
      {"empty literal past the end", {"ab", ""}, "xx", 3, std::nullopt},
      {"nine literals", {"q1", "q2", "q3", "q4", "q5", "q6", "q7", "q8", "zq"}, forty, 0, 38},
      {"shorter than from + 17", {"ab", "zq"}, forty, 30, 38},
      {"at the very end", {"ab", "zq"}, forty, 0, 38},
      {"from past the end", {"ab", "zq"}, forty, 41, std::nullopt},
      {"literal longer than haystack", {"zzzzzz", "yyyyyyy"}, "zzz", 0, std::nullopt},
      {"NUL and 0xFF", {std::string("\0\xFF", 2), std::string("\xFF\0", 2)}, std::string("ab\xFF\0\xFF", 5), 0, 2},
      {"duplicates", {"ab", "ab", "ab"}, "xxxab", 1, 3},
  };
  for (const Case& c : cases) {
    Literals literals{c.literals, {}};
    ExactBuffer haystack(c.haystack);
    EXPECT_EQ(findLiteralSet(haystack.bytes(), c.from, literals.list()), c.expected) << c.name;
    // runLiteralSearcher takes no start position, so only the cases that start at 0 are also run
    // through it.
    if (c.from == 0) {
      Result<LiteralSearcher> searcher = chooseLiteralSearcher(literals.list(), false, nullptr);
      EXPECT_EQ(runLiteralSearcher(*searcher, haystack.bytes()), c.expected) << c.name;
    }
  }
  // The trie form of the first case: 63 literals that never occur pushed
  // the list past 64.
  Literals trie{{"abcd", "bc"}, {}};
  // The two real literals plus 63 that never occur make 65, which is past 64 and gives a Trie.
  for (int i = 0; i < 63; ++i) trie.texts.push_back("#" + std::to_string(i));
  Result<LiteralSearcher> searcher = chooseLiteralSearcher(trie.list(), false, nullptr);
  ASSERT_EQ(searcher->kind, LiteralSearcherKind::Trie);
  EXPECT_EQ(runLiteralSearcher(*searcher, bytesOf("xabcd")), 1u);
}

TEST(LiteralSetScan, TrieStatesOfManyEdges) {
  // Every pair and some triples over eight letters: the root and each
  // first letter have eight edges, so the search reads them from byte rows.
  std::mt19937_64 rng(88);
  Literals literals;
  for (char a = 'a'; a <= 'h'; ++a)
    for (char b = 'a'; b <= 'h'; ++b) literals.texts.push_back(std::string{a, b, static_cast<char>('a' + rng() % 9)});
  literals.texts.push_back("hhhh");
  Result<LiteralSearcher> searcher = chooseLiteralSearcher(literals.list(), false, nullptr);
  ASSERT_EQ(searcher->kind, LiteralSearcherKind::Trie);
  ASSERT_FALSE(searcher->trie.wide_next.empty());
  for (int round = 0; round < 300; ++round) {
    std::string haystack;
    // The haystacks are 0 to 39 bytes over a..j, so 'i' and 'j' also occur in them.
    for (std::size_t i = rng() % 40; i > 0; --i) haystack.push_back(static_cast<char>('a' + rng() % 10));
    ExactBuffer bytes(haystack);
    EXPECT_EQ(runLiteralSearcher(*searcher, bytes.bytes()), naiveLeftmost(bytes.bytes(), 0, literals)) << haystack;
  }
}

TEST(LiteralSetScan, CandidatesInEveryLaneOfLongHaystacks) {
  // Every other position proposes literals of all eight groups that fail
  // to verify; the one that does, "aa", sits at each offset of two vector
  // widths, with and without room for a full step after it.
  Literals literals;
  // 63 literals "ab" followed by 1 to 5 '#', plus "aa", make 64 literals split into 8 groups.
  for (int i = 0; i < 63; ++i) literals.texts.push_back("ab" + std::string(1 + i % 5, '#'));
  literals.texts.push_back("aa");
  LiteralSetMasks masks = buildLiteralSetMasks(literals.list());
  ASSERT_EQ(masks.group_count, 8);
  for (std::size_t at = 0; at < 70; ++at) {
    for (std::size_t tail : {0, 1, 40}) {
      std::string haystack;
      while (haystack.size() < at) haystack += "ab";
      haystack.resize(at);
      haystack += "aa" + std::string(tail, 'b');
      ExactBuffer bytes(haystack);
      const auto expected = naiveLeftmost(bytes.bytes(), 0, literals);
      for (VectorPath path : runnablePaths())
        EXPECT_EQ(scanLiteralSetNibblesOn(path, masks, bytes.bytes(), 0), expected) << pathName(path) << " " << at;
    }
  }
}

}  // namespace
}  // namespace sorvik
