/*
 * Tests chooseLiteralSearcher, which picks a single needle, a packed set, a plain list or a trie
 * for a list of literals, and caps the literal count and total bytes. It also checks the trie's
 * output lengths and fail links through a helper that walks its edge lists. Last, it checks
 * buildLiteralSetMasks, which packs short lists into nibble masks.
 */
#include "regex/literals/literal_searcher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "match/literals/literal_plan.h"
#include "support/literal_texts.h"
#include "support/scoped_plan_switch.h"

namespace sorvik {
namespace {

using testing::LiteralTexts;

// `count` distinct literals of `length` bytes ("aa", "ab", ... style).
LiteralTexts distinctLiterals(std::size_t count, std::size_t length) {
  LiteralTexts literals;
  for (std::size_t i = 0; i < count; ++i) {
    std::string text(length, 'a');
    // Writes i in base 26 into the last bytes: with length 2, i = 27 gives "bb" and i = 0 leaves
    // "aa". Literals stay distinct while count is at most 26 to the power of length.
    for (std::size_t j = 0, n = i; j < length && n != 0; ++j, n /= 26) text[length - 1 - j] = static_cast<char>('a' + n % 26);
    literals.texts.push_back(text);
  }
  return literals;
}

TEST(ChooseLiteralSearcher, FormFollowsTheListAtEachLimit) {
  struct Case {
    const char* name;
    LiteralTexts literals;
    LiteralSearcherKind kind;
  };
  LiteralTexts one_short_among_64 = distinctLiterals(64, 3);
  // Swapping one three-byte literal for a one-byte one turns a PackedSet list into a PlainList, as
  // an empty literal also does.
  one_short_among_64.texts[40] = "q";
  std::vector<Case> cases = {
      {"one byte", LiteralTexts{{"a"}, {}}, LiteralSearcherKind::SingleNeedle},
      {"one needle", LiteralTexts{{"needle"}, {}}, LiteralSearcherKind::SingleNeedle},
      {"two", distinctLiterals(2, 2), LiteralSearcherKind::PackedSet},
      {"64 long", distinctLiterals(64, 2), LiteralSearcherKind::PackedSet},
      {"64 with a one-byte literal", one_short_among_64, LiteralSearcherKind::PlainList},
      {"two with an empty literal", LiteralTexts{{"ab", ""}, {}}, LiteralSearcherKind::PlainList},
      {"65", distinctLiterals(65, 2), LiteralSearcherKind::Trie},
      {"8192", distinctLiterals(8192, 3), LiteralSearcherKind::Trie},
  };
  for (Case& c : cases) {
    // The flag is copied into needs_verification and is expected to leave the chosen kind alone.
    for (bool verify : {false, true}) {
      Result<LiteralSearcher> searcher = chooseLiteralSearcher(c.literals.list(), verify, makeLiteralPlan);
      ASSERT_TRUE(searcher) << c.name;
      EXPECT_EQ(searcher->kind, c.kind) << c.name;
      EXPECT_EQ(searcher->needs_verification, verify) << c.name;
    }
  }
}

TEST(ChooseLiteralSearcher, LimitsOfTheTrie) {
  // 8192 literals still build a trie in the cases above; one more fails with TooManyLiterals.
  LiteralTexts too_many = distinctLiterals(8193, 3);
  EXPECT_EQ(chooseLiteralSearcher(too_many.list(), false, nullptr).error(), Error::TooManyLiterals);

  // 128 literals of 8192 bytes: exactly 1 MiB, then one byte more.
  LiteralTexts full;
  std::mt19937_64 rng(7);
  // 128 x 8192 = 1048576 bytes, accepted; the trie may have at most one state per byte plus the
  // root, and one edge per byte.
  for (int i = 0; i < 128; ++i) {
    std::string text(8192, '\0');
    for (char& c : text) c = static_cast<char>(rng());
    full.texts.push_back(text);
  }
  Result<LiteralSearcher> accepted = chooseLiteralSearcher(full.list(), false, nullptr);
  ASSERT_TRUE(accepted);
  EXPECT_LE(accepted->trie.states.size(), 1u + 1048576u);
  EXPECT_LE(accepted->trie.edges.size(), 1048576u);
  // The total becomes 1048577 bytes, one past the limit.
  full.texts.back().push_back('x');
  EXPECT_EQ(chooseLiteralSearcher(full.list(), false, nullptr).error(), Error::LiteralBytesExceeded);
}

TEST(ChooseLiteralSearcher, SingleNeedlePlanUnlessSwitchedOff) {
  LiteralTexts one{{"a"}, {}};
  LiteralTexts longer{{"needle"}, {}};
  testing::ScopedPlanSwitch plan;
  // With the switch unset, a one-byte needle gets no plan, while "needle" gets a plan whose two
  // positions lie inside its six bytes. A null plan maker gives no plan, and setting the switch to
  // "1" turns planning off.
  plan.unset();
  EXPECT_FALSE(chooseLiteralSearcher(one.list(), false, makeLiteralPlan)->plan);
  Result<LiteralSearcher> planned = chooseLiteralSearcher(longer.list(), false, makeLiteralPlan);
  ASSERT_TRUE(planned->plan);
  EXPECT_LT(planned->plan->first, 6u);
  EXPECT_LT(planned->plan->second, 6u);
  EXPECT_FALSE(chooseLiteralSearcher(longer.list(), false, nullptr)->plan);
  plan.set("1");
  EXPECT_FALSE(chooseLiteralSearcher(longer.list(), false, makeLiteralPlan)->plan);
}

// Starts at root state 0 and, for each byte, scans that state's edge list for a matching edge. It
// returns kNoTrieLink as soon as a byte has no edge, so the result is the state spelling the text
// or that marker.
std::uint32_t stateOf(const LiteralTrie& trie, std::string_view text) {
  std::uint32_t state = 0;
  for (char c : text) {
    std::uint32_t next = kNoTrieLink;
    for (std::uint32_t e = trie.states[state].first_edge; e != kNoTrieLink; e = trie.edges[e].next)
      if (trie.edges[e].byte == static_cast<std::uint8_t>(c)) next = trie.edges[e].target;
    if (next == kNoTrieLink) return kNoTrieLink;
    state = next;
  }
  return state;
}

TEST(ChooseLiteralSearcher, TrieOutputsAndFailLinks) {
  // The 70 fillers push the count past 64, so a trie is built.
  LiteralTexts literals = distinctLiterals(70, 4);  // "aaaa" ... fillers starting with 'a'
  literals.texts.insert(literals.texts.begin(), {"xab", "b", "", "ab"});
  Result<LiteralSearcher> searcher = chooseLiteralSearcher(literals.list(), false, nullptr);
  ASSERT_TRUE(searcher);
  const LiteralTrie& trie = searcher->trie;
  // has_empty records the empty literal, and longest is 4 from the fillers.
  EXPECT_TRUE(trie.has_empty);
  EXPECT_EQ(trie.longest, 4u);
  // out is the length of the longest literal ending at the state: 2 for "ab", 1 for "b".
  EXPECT_EQ(trie.states[stateOf(trie, "ab")].out, 2u);
  EXPECT_EQ(trie.states[stateOf(trie, "b")].out, 1u);
  // xab ends with ab: its own length wins; xa ends nothing but fails to a.
  EXPECT_EQ(trie.states[stateOf(trie, "xab")].out, 3u);
  EXPECT_EQ(trie.states[stateOf(trie, "xa")].out, 0u);
  // A fail link goes to the longest proper suffix that is itself a trie state: "xa" to "a", a
  // prefix of the fillers, and "xab" to "ab".
  EXPECT_EQ(trie.states[stateOf(trie, "xa")].fail, stateOf(trie, "a"));
  EXPECT_EQ(trie.states[stateOf(trie, "xab")].fail, stateOf(trie, "ab"));
}

TEST(BuildLiteralSetMasks, AcceptsOnlyShortListsOfLongLiterals) {
  struct Case {
    LiteralTexts literals;
    bool accepted;
    std::uint8_t groups;
  };
  // Lists of 1 to 64 literals of at least two bytes are accepted, eight per group, so 9 need two
  // groups and 64 need eight. Sixty-five literals, a one-byte literal or an empty list are refused
  // with zero groups.
  std::vector<Case> cases = {{distinctLiterals(1, 2), true, 1},  {distinctLiterals(8, 2), true, 1},
                             {distinctLiterals(9, 2), true, 2},  {distinctLiterals(64, 5), true, 8},
                             {distinctLiterals(65, 2), false, 0}, {LiteralTexts{{"ab", "c"}, {}}, false, 0},
                             {LiteralTexts{{}, {}}, false, 0}};
  for (Case& c : cases) {
    LiteralSetMasks masks = buildLiteralSetMasks(c.literals.list());
    EXPECT_EQ(masks.accepted, c.accepted) << c.literals.texts.size();
    EXPECT_EQ(masks.group_count, c.groups) << c.literals.texts.size();
  }
  // Literal 9 is bit 1 of group 1, at the nibbles of its first two bytes.
  LiteralTexts literals = distinctLiterals(10, 2);
  literals.texts[9] = "\x5A\xC3";
  LiteralSetMasks masks = buildLiteralSetMasks(literals.list());
  // Tables 0 and 1 hold the low and high nibble of byte 0x5A, and tables 2 and 3 those of 0xC3;
  // entry 0xB of table 0 lacks the bit.
  EXPECT_EQ(masks.groups[1][0][0xA] & 2, 2);
  EXPECT_EQ(masks.groups[1][1][0x5] & 2, 2);
  EXPECT_EQ(masks.groups[1][2][0x3] & 2, 2);
  EXPECT_EQ(masks.groups[1][3][0xC] & 2, 2);
  EXPECT_EQ(masks.groups[1][0][0xB] & 2, 0);
}

}  // namespace
}  // namespace sorvik
