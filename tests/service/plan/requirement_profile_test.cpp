// Requirement profiles: the lane masks, the profile of one character, the
// concatenation with its saturation and separate runs, and the set that
// prunes and merges alternatives.
#include "service/plan/requirement_profile.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "service/plan/query_crest.h"

namespace sorvik {
namespace {

// Exercises requirement profiles through their public functions: the byte lane masks, the profile
// classProfile builds for a one-byte class, concatProfiles folding profiles left to right, the
// lane-wise order that profileImplies and meetProfiles define, and the RequirementSet that
// addProfileAlternative prunes and merges. Small helpers build profiles from byte lists, strings
// or per-lane longest runs, and read back inner-run ranks and live set slots, so each test can
// state its expected numbers directly. The tests pin down saturation at 65535, when a junction
// creates an inner run, and which slot a ninth alternative merges into.
constexpr std::size_t kDigit = 0;
constexpr std::size_t kLetter = 4;
constexpr std::size_t kWord = 5;
constexpr std::size_t kSpace = 8;

// Each listed value becomes a range whose low and high ends are the same byte; the cast keeps only
// the low eight bits, and an empty list gives the empty set.
ByteSet bytesOf(const std::vector<unsigned>& members) {
  ByteSet set{};
  for (unsigned b : members) addByteRange(set, static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(b));
  return set;
}

// The profile of one byte of `members`, judged as bytes and characters.
RequirementProfile byteProfile(const std::vector<unsigned>& members) {
  RequirementProfile p;
  const ByteSet set = bytesOf(members);
  classProfile(p, set, 1, set);
  return p;
}

// One-byte classes of the characters of `text`, folded from the left.
RequirementProfile foldLeft(const std::string& text) {
  RequirementProfile p;
  // Starts from the empty-width profile, which the identity test shows leaves any profile
  // unchanged under concatenation, so the fold begins neutral.
  emptyWidthProfile(p);
  // p is both the output and the left input. Each byte of the string becomes its own one-byte
  // class, including each byte of a multi-byte UTF-8 character.
  for (unsigned char c : text) concatProfiles(p, p, byteProfile({c}));
  return p;
}

RequirementProfile concat(const RequirementProfile& a, const RequirementProfile& b) {
  RequirementProfile out;
  concatProfiles(out, a, b);
  return out;
}

// inner_runs is laid out rank-major, so rank r of lane l sits at r * kCrestLanes + l; rank 3 of
// lane 47, for example, is at 3 * kCrestLanes + 47. The result lists one lane's ranks in rank
// order.
std::vector<std::uint16_t> innerRanks(const RequirementProfile& p, std::size_t lane) {
  std::vector<std::uint16_t> ranks;
  for (std::size_t rank = 0; rank < kInnerRunRanks; ++rank) ranks.push_back(p.inner_runs[rank * kCrestLanes + lane]);
  return ranks;
}

// A profile with only `longest_run` set, lane by lane.
RequirementProfile runsProfile(std::initializer_list<std::pair<std::size_t, std::uint16_t>> lanes) {
  // The braces zero every field, so the profile differs from zero only in the listed lanes'
  // longest_run.
  RequirementProfile p{};
  for (auto [lane, value] : lanes) p.longest_run[lane] = value;
  return p;
}

std::vector<RequirementProfile> slotsOf(const RequirementSet& set) {
  // Only the first count slots are live; anything stored past count is ignored.
  return {set.alternatives.begin(), set.alternatives.begin() + set.count};
}

RequirementSet setOf(const std::vector<RequirementProfile>& profiles) {
  RequirementSet set;
  // Starts with no live slots. Each add may keep, prune or merge, so the result can hold fewer
  // entries than profiles.size() (see MergedMeetPrunesWhatItIsBelow).
  set.count = 0;
  for (const RequirementProfile& p : profiles) addProfileAlternative(set, p);
  return set;
}

TEST(RequirementProfile, ByteLaneMasksFollowTheClassGroups) {
  struct Group {
    std::vector<std::pair<unsigned, unsigned>> bytes;
    std::vector<unsigned> classes;
  };
  const std::vector<Group> groups = {
      {{{0x09, 0x0D}}, {6}},
      {{{0x20, 0x20}}, {6, 8}},
      {{{0x21, 0x21}, {0x23, 0x26}, {0x29, 0x2D}, {0x3B, 0x3C}, {0x3E, 0x40}, {0x5B, 0x5B}, {0x5D, 0x5E},
        {0x60, 0x60}, {0x7B, 0x7E}},
       {7}},
      {{{0x22, 0x22}, {0x27, 0x27}}, {7, 10}},
      {{{0x28, 0x28}}, {7, 11}},
      {{{0x2E, 0x2E}}, {7, 9}},
      {{{0x2F, 0x2F}, {0x5C, 0x5C}}, {7, 12}},
      {{{0x30, 0x39}}, {0, 1, 5}},
      {{{0x3A, 0x3A}, {0x3D, 0x3D}}, {7, 14}},
      {{{0x41, 0x46}}, {1, 2, 4, 5}},
      {{{0x47, 0x5A}}, {2, 4, 5}},
      {{{0x5F, 0x5F}}, {5, 13}},
      {{{0x61, 0x66}}, {1, 3, 4, 5}},
      {{{0x67, 0x7A}}, {3, 4, 5}},
  };
  std::array<std::uint64_t, 256> expected{};  // bytes of no class stay 0
  for (const Group& group : groups) {
    std::uint64_t mask = 0;
    // Each class sets the same bit in three groups of 15: bits c, 15+c and 30+c. The digit group's
    // classes {0, 1, 5} give bits 0, 1, 5, 15, 16, 20, 30, 31 and 35.
    for (unsigned c : group.classes) mask |= (std::uint64_t{1} << c) | (std::uint64_t{1} << (15 + c)) | (std::uint64_t{1} << (30 + c));
    for (auto [lo, hi] : group.bytes) {
      for (unsigned b = lo; b <= hi; ++b) expected[b] = mask;
    }
  }
  // Bytes 0x80-0xBF get bits 15 to 29, which is (1<<30)-(1<<15); bytes 0xC0-0xFF get bits 15 to
  // 44. No high byte sets any of bits 0-14.
  for (unsigned b = 0x80; b <= 0xFF; ++b) {
    expected[b] = b <= 0xBF ? ((std::uint64_t{1} << 30) - (std::uint64_t{1} << 15))
                            : ((std::uint64_t{1} << 45) - (std::uint64_t{1} << 15));
  }
  // All 256 bytes are compared, so a stray bit on a byte missing from the groups fails as well.
  for (unsigned b = 0; b < 256; ++b) EXPECT_EQ(byteLaneMasks()[b], expected[b]) << "byte " << b;
}

TEST(RequirementProfile, EmptyProfileIsTheIdentityOfConcatenation) {
  RequirementProfile empty;
  emptyWidthProfile(empty);
  // Values at or near 65535 check that joining with the empty profile neither adds to nor
  // re-clamps them.
  RequirementProfile saturated{};
  saturated.tail_run[3] = 40000;
  saturated.longest_run[3] = 40000;
  saturated.min_bytes = 65535;
  const RequirementProfile cases[] = {foldLeft("x9yy9zzz9"), byteProfile({'a', '1'}), foldLeft("\xC3\xA9 "), saturated,
                                      empty};
  for (const RequirementProfile& p : cases) {
    EXPECT_EQ(concat(empty, p), p);
    EXPECT_EQ(concat(p, empty), p);
  }
}

TEST(RequirementProfile, JunctionSaturates) {
  RequirementProfile a{};
  RequirementProfile b{};
  a.tail_run[kLetter] = 40000;
  a.longest_run[kLetter] = 40000;
  b.head_run[kLetter] = 30000;
  b.longest_run[kLetter] = 30000;
  a.min_bytes = b.min_bytes = 40000;
  a.min_chars = 30000;
  b.min_chars = 30000;
  const RequirementProfile joined = concat(a, b);
  // The letter run across the junction is 40000 + 30000 = 70000, which clamps to 65535.
  EXPECT_EQ(joined.longest_run[kLetter], 65535);
  EXPECT_EQ(joined.min_bytes, 65535);
  // 30000 + 30000 = 60000 fits in 16 bits, so min_chars is kept exact while min_bytes (80000)
  // clamps.
  EXPECT_EQ(joined.min_chars, 60000);
}

TEST(RequirementProfile, JunctionIsSeparateOnlyBetweenTwoBreaks) {
  const RequirementProfile x = byteProfile({'x'});
  const RequirementProfile nine = byteProfile({'9'});
  const RequirementProfile y9 = concat(byteProfile({'y'}), nine);
  // x 9 | y 9: the y is bounded by digits on both sides.
  const RequirementProfile broken = concat(concat(x, nine), y9);
  // Rank 0 of the letter lane holds 1, the length of the y run, since that run neither begins nor
  // ends the match.
  EXPECT_EQ(innerRanks(broken, kLetter), (std::vector<std::uint16_t>{1, 0, 0, 0}));
  // x | y 9: the run xy begins the match; it is a head run, not a separate one.
  const RequirementProfile open = concat(x, y9);
  EXPECT_EQ(innerRanks(open, kLetter), (std::vector<std::uint16_t>{0, 0, 0, 0}));
  EXPECT_EQ(open.head_run[kLetter], 2);
  EXPECT_EQ(open.longest_run[kLetter], 2);
}

TEST(RequirementProfile, WorkedSequenceFoldedFromTheLeft) {
  // Letter runs of 1, 2 and 3 lie between digits. The 1 starts the match, so it is the head; the 2
  // and 3 are inner runs, ranked longest first; the trailing 9 leaves a letter tail of 0.
  const RequirementProfile p = foldLeft("x9yy9zzz9");
  struct Lane {
    std::size_t lane;
    std::uint16_t longest, head, tail;
    std::vector<std::uint16_t> inner;
    std::uint8_t all_in_class, has_break;
  };
  // Digit runs are all 1: the last 9 is the tail and the two middle 9s are inner runs. Every byte
  // is a word byte, so lane kWord is one unbroken run of 9.
  const Lane lanes[] = {
      {kLetter, 3, 1, 0, {3, 2, 0, 0}, 0, 1},
      {kDigit, 1, 0, 1, {1, 1, 0, 0}, 0, 1},
      {kWord, 9, 9, 9, {0, 0, 0, 0}, 1, 0},
  };
  for (const Lane& l : lanes) {
    EXPECT_EQ(p.longest_run[l.lane], l.longest) << l.lane;
    EXPECT_EQ(p.head_run[l.lane], l.head) << l.lane;
    EXPECT_EQ(p.tail_run[l.lane], l.tail) << l.lane;
    EXPECT_EQ(innerRanks(p, l.lane), l.inner) << l.lane;
    EXPECT_EQ(p.all_in_class[l.lane], l.all_in_class) << l.lane;
    EXPECT_EQ(p.has_break[l.lane], l.has_break) << l.lane;
  }
  EXPECT_EQ(p.min_bytes, 9);
  EXPECT_EQ(p.min_chars, 9);
}

TEST(RequirementProfile, ClassOfALetterAndADigit) {
  const RequirementProfile p = byteProfile({'a', '1'});
  // All three variants of each lane judge the ASCII bytes alike.
  for (std::size_t offset : {0u, 15u, 30u}) {
    EXPECT_EQ(p.all_in_class[offset + kWord], 1);
    EXPECT_EQ(p.longest_run[offset + kWord], 1);
    for (std::size_t lane : {kLetter, kDigit}) {
      EXPECT_EQ(p.all_in_class[offset + lane], 0) << offset + lane;
      EXPECT_EQ(p.has_break[offset + lane], 0) << offset + lane;
      EXPECT_EQ(p.longest_run[offset + lane], 0) << offset + lane;
    }
    // Neither byte is in the space class, so one byte of this class always breaks the space lane.
    EXPECT_EQ(p.has_break[offset + kSpace], 1);
  }
  EXPECT_EQ(p.min_bytes, 1);
  EXPECT_EQ(p.min_chars, 1);
  // Lanes 0-44 are the three 15-lane groups of the mask; every lane past them must stay zero for a
  // byte class.
  for (std::size_t lane = 45; lane < kCrestLanes; ++lane) {
    EXPECT_EQ(p.all_in_class[lane] | p.has_break[lane] | p.longest_run[lane], 0) << lane;
  }
}

TEST(RequirementProfile, ContinuationBytesNeverBreakCharacterLanes) {
  const std::vector<std::vector<unsigned>> cases = {{0x80}, {0xBF, 'a'}, {0x85, ' ', '0'}};
  for (const auto& members : cases) {
    const RequirementProfile p = byteProfile(members);
    // Lanes 30-44 are the third group. The masks of bytes 0x80-0xBF have no bits there, yet such a
    // byte must neither break those lanes nor count as in class.
    for (std::size_t lane = 30; lane < 45; ++lane) {
      EXPECT_EQ(p.has_break[lane], 0) << lane;
      EXPECT_EQ(p.all_in_class[lane], 0) << lane;
    }
  }
  // As bytes, a continuation byte breaks the ASCII lanes and extends the
  // lanes that count high bytes.
  const RequirementProfile high = byteProfile({0x80});
  EXPECT_EQ(high.has_break[kLetter], 1);
  EXPECT_EQ(high.all_in_class[15 + kLetter], 1);
}

TEST(RequirementProfile, OrderIsLaneWiseAndFlagWise) {
  const RequirementProfile p = foldLeft("ab");
  RequirementProfile q = p;
  EXPECT_TRUE(profileImplies(p, q));
  // q now exceeds p by 1 in a single inner-run entry, which checks that the order is decided entry
  // by entry.
  q.inner_runs[3 * kCrestLanes + 47] = 1;
  EXPECT_TRUE(profileImplies(p, q));
  EXPECT_FALSE(profileImplies(q, p));
  RequirementProfile r = p;
  // r sets a has_break flag that p and q leave clear, so r implies neither of them.
  r.has_break[46] = 1;
  EXPECT_FALSE(profileImplies(r, p));
  EXPECT_FALSE(profileImplies(r, q));
  RequirementProfile meet;
  // The meet drops both r's extra flag and q's extra rank, which gives back p exactly.
  meetProfiles(meet, r, q);
  EXPECT_EQ(meet, p);
  // r and q differ in two entries, each by 1, and the cost is 2; identical profiles cost 0.
  EXPECT_EQ(profileMergeCost(r, q), 2u);
  EXPECT_EQ(profileMergeCost(p, p), 0u);
}

TEST(RequirementSet, EqualAlternativeChangesNothing) {
  const RequirementProfile a = runsProfile({{0, 2}});
  const RequirementProfile b = runsProfile({{1, 2}});
  RequirementSet set = setOf({a, b});
  const RequirementProfile copy = a;
  // An alternative equal to a live one changes neither the count nor the order of the slots.
  addProfileAlternative(set, copy);
  EXPECT_EQ(slotsOf(set), (std::vector<RequirementProfile>{a, b}));
}

TEST(RequirementSet, WeakerAlternativeReplacesTheStrongerOnes) {
  const RequirementProfile a = runsProfile({{0, 2}, {1, 1}});
  const RequirementProfile b = runsProfile({{2, 1}});
  const RequirementProfile c = runsProfile({{0, 2}, {3, 1}});
  const RequirementProfile d = runsProfile({{4, 1}});
  const RequirementProfile p = runsProfile({{0, 1}});
  RequirementSet set = setOf({a, b, c, d});
  ASSERT_EQ(set.count, 4);
  // p has only lane 0 at 1, which lies below both a and c, so both are removed. The expected order
  // {d, b, p} shows d refilling a's slot and p appended last.
  addProfileAlternative(set, p);
  EXPECT_EQ(slotsOf(set), (std::vector<RequirementProfile>{d, b, p}));
}

// Nine lanes 0-8 at `value`, except lane `hole` at 0: any two such
// profiles are incomparable and equally far apart.
RequirementProfile allBut(std::size_t hole, std::uint16_t value) {
  RequirementProfile p{};
  // Two such profiles built with value v differ on exactly two lanes, each by v.
  for (std::size_t lane = 0; lane < 9; ++lane) p.longest_run[lane] = lane == hole ? 0 : value;
  return p;
}

TEST(RequirementSet, NinthAlternativeMergesTheFirstCheapestPair) {
  std::vector<RequirementProfile> eight;
  for (std::size_t i = 0; i < 8; ++i) eight.push_back(allBut(i, 1));
  RequirementSet set = setOf(eight);
  ASSERT_EQ(set.count, 8);
  const RequirementProfile ninth = allBut(8, 1);
  // With eight slots filled and every pair equally far apart, the first pair (0, 1) is merged: its
  // meet takes slot 0, the ninth takes slot 1, and slots 2-7 are unchanged.
  addProfileAlternative(set, ninth);

  RequirementProfile meet;
  meetProfiles(meet, eight[0], eight[1]);
  std::vector<RequirementProfile> expected = {meet, ninth};
  expected.insert(expected.end(), eight.begin() + 2, eight.end());
  EXPECT_EQ(slotsOf(set), expected);
}

TEST(RequirementSet, CheapestPairWithTheNewProfileChangesOneSlot) {
  std::vector<RequirementProfile> eight;
  for (std::size_t i = 0; i < 8; ++i) eight.push_back(allBut(i, 2));
  RequirementSet set = setOf(eight);
  // Close to slot 3 alone: lower on lane 0, higher on lane 20.
  RequirementProfile near = eight[3];
  near.longest_run[0] = 1;
  near.longest_run[20] = 1;
  // near differs from eight[3] by 1 on two lanes, while any two of the eight differ by 2 on two
  // lanes. Pairing near with slot 3 is therefore the cheapest merge, and only slot 3 changes.
  addProfileAlternative(set, near);

  std::vector<RequirementProfile> expected = eight;
  meetProfiles(expected[3], eight[3], near);
  EXPECT_EQ(slotsOf(set), expected);
}

TEST(RequirementSet, MergedMeetPrunesWhatItIsBelow) {
  // Lane-disjoint alternatives meet in the zero profile, which is below
  // every other one: one alternative is left.
  std::vector<RequirementProfile> nine;
  // Once the set is full, the meet of a merged pair is the zero profile, which lies below every
  // other alternative and prunes them all.
  for (std::size_t i = 0; i < 9; ++i) nine.push_back(runsProfile({{i, 1}}));
  const RequirementSet set = setOf(nine);
  EXPECT_EQ(slotsOf(set), (std::vector<RequirementProfile>{RequirementProfile{}}));
}

TEST(QueryCrest, ActiveOnlyWhenEveryAlternativeAsksForSomething) {
  QueryCrest crest;
  // A default-constructed crest is not active.
  EXPECT_FALSE(queryCrestActive(crest));
  // Lane 17 of slot 0 is the only nonzero entry, so the single live alternative asks for
  // something.
  crest.alternatives[0][17] = 1;
  crest.count = 1;
  EXPECT_TRUE(queryCrestActive(crest));
  crest.count = 2;  // slot 1 is all zero
  EXPECT_FALSE(queryCrestActive(crest));
}

}  // namespace
}  // namespace sorvik
