/*
 * Tests buildMusterTier, which turns the literals of several patterns into a tier. The tier is a
 * dragnet (nibble masks with literals bucketed by first byte), a trawl (a byte-class transition
 * table), a short-only tier or nothing. The builder picks the form from the literal count and the
 * trawl table size, unless a TierForm or the VOKA_MUSTER_TIER environment variable asks for one.
 * Further tests check that a refused allocation and inconsistent owners or always_tested bits both
 * leave no tier.
 */
#include "regex/literals/muster_tier.h"

#include <gtest/gtest.h>

#include <memory_resource>
#include <string>
#include <vector>

#include "support/pattern_literals.h"
#include "support/scoped_env.h"

namespace sorvik {
namespace {

using TierSpec = testing::PatternLiterals;

// One pattern per literal, literal i of `length` bytes spelled from i.
TierSpec longLiterals(std::size_t count, std::size_t length) {
  TierSpec spec;
  for (std::size_t i = 0; i < count; ++i) {
    std::string text(length, 'k');
    // The first byte cycles through 'A'..'Z' and the second advances every 26 literals, so the
    // first two bytes differ for up to 676 literals; the rest is 'k'.
    text[0] = static_cast<char>('A' + i % 26);
    text[1] = static_cast<char>('a' + i / 26 % 26);
    spec.patterns.push_back({text});
  }
  return spec;
}

// Checks dragnet before trawl, so a tier flagged as both reads as a dragnet.
const char* formName(const MusterTier& tier) {
  if (!tier.present) return "none";
  if (tier.is_dragnet) return "dragnet";
  if (tier.is_trawl) return "trawl";
  return "short only";
}

TEST(BuildMusterTier, FormAtItsLimits) {
  struct Case {
    const char* name;
    TierSpec spec;
    TierForm form;
    const char* expected;
  };
  // Left to choose, the builder makes a dragnet from 17 long literals and a trawl from 18. A form
  // that is asked for is kept while it fits.
  std::vector<Case> cases = {
      {"17 long", longLiterals(17, 4), TierForm::Chosen, "dragnet"},
      {"18 long", longLiterals(18, 4), TierForm::Chosen, "trawl"},
      {"trawl asked, 2 long", longLiterals(2, 4), TierForm::Trawl, "trawl"},
      {"dragnet asked, 40 long", longLiterals(40, 4), TierForm::Dragnet, "dragnet"},
      {"one-byte literals only", TierSpec({{"a"}, {"b", ""}}), TierForm::Chosen, "short only"},
      {"no literal", TierSpec({{}, {}}), TierForm::Chosen, "none"},
  };
  // The 18 literals spell 20 byte values, so the trawl's table has 21
  // classes: its limit allows this many bytes of literals.
  const std::size_t most = kTrawlTableLimit / 21 - 1;
  // 18 literals of most / 18 bytes each stay within the largest total the trawl table allows.
  cases.push_back({"18 at the table limit", longLiterals(18, most / 18), TierForm::Chosen, "trawl"});
  TierSpec heavy = longLiterals(18, most / 18);
  // Literal 0 grows by most % 18 + 1 bytes, bringing the total to most + 1, so even an asked trawl
  // falls back to a dragnet.
  heavy.patterns[0][0].append(most % 18 + 1, 'k');  // one byte past it
  cases.push_back({"18 past the table limit", heavy, TierForm::Chosen, "dragnet"});
  cases.push_back({"trawl asked, past the table limit", heavy, TierForm::Trawl, "dragnet"});
  for (Case& c : cases) {
    MusterTier tier = buildMusterTier(c.spec.input(), c.form);
    EXPECT_STREQ(formName(tier), c.expected) << c.name;
  }
}

TEST(BuildMusterTier, DragnetBuckets) {
  TierSpec spec = longLiterals(17, 4);
  MusterTier tier = buildMusterTier(spec.input(), TierForm::Chosen);
  ASSERT_TRUE(tier.is_dragnet);
  ASSERT_EQ(tier.group_count, 3u);
  int empty = 0;
  // With 3 groups there are 24 buckets; 7 of them hold none of the 17 literals, and the last bound
  // equals the literal count.
  for (int k = 0; k < 24; ++k) empty += tier.bucket_bounds[k] == tier.bucket_bounds[k + 1];
  EXPECT_EQ(empty, 7);
  EXPECT_EQ(tier.bucket_bounds[24], 17u);
  // Sorted by first bytes: 'A'.. 'Q' as the literals were made.
  for (std::size_t i = 1; i < tier.sorted_long.size(); ++i)
    EXPECT_LT(tier.literals[tier.sorted_long[i - 1]][0], tier.literals[tier.sorted_long[i]][0]);
  EXPECT_EQ(tier.literal_patterns, 17u);

  // A two-byte literal accepts any third byte: its bit in every entry of
  // both position-2 tables.
  TierSpec two({{"xy"}});
  MusterTier small = buildMusterTier(two.input(), TierForm::Chosen);
  ASSERT_EQ(small.group_count, 1u);
  for (int v = 0; v < 16; ++v) {
    EXPECT_NE(small.masks[4][v], 0);
    EXPECT_NE(small.masks[5][v], 0);
  }
  EXPECT_NE(small.masks[0]['x' & 15], 0);
  // 'y' has low nibble 9 and high nibble 7, and "xy" starts with 0x78, so only the high-nibble
  // table sets the bit and the AND is zero.
  EXPECT_EQ(small.masks[0]['y' & 15] & small.masks[1]['y' >> 4], 0);
}

TEST(BuildMusterTier, TrawlClassesReachTwoHundredFiftySix) {
  TierSpec spec;
  // 128 two-byte patterns cover all 256 byte values, one class each. Byte 0 lands in class 1 and
  // 255 in class 256, with class 0 left over. The states are the root plus one per literal byte,
  // and the table holds state_count x 257 entries.
  for (int b = 0; b < 256; b += 2) spec.patterns.push_back({std::string{static_cast<char>(b), static_cast<char>(b + 1)}});
  MusterTier tier = buildMusterTier(spec.input(), TierForm::Trawl);
  ASSERT_TRUE(tier.is_trawl);
  EXPECT_EQ(tier.class_count, 257u);
  EXPECT_EQ(tier.class_map[255], 256);
  EXPECT_EQ(tier.class_map[0], 1);
  EXPECT_EQ(tier.state_count, 1u + 256u);
  EXPECT_EQ(tier.transitions.size(), std::uint64_t{tier.state_count} * 257);
}

TEST(BuildMusterTier, AskedFormFromTheEnvironment) {
  struct Case {
    const char* value;
    TierForm form;
  };
  // Only the exact lowercase words pick a form; other case, a trailing space or an empty value
  // leave the choice to the builder.
  const Case cases[] = {{"trawl", TierForm::Trawl},    {"dragnet", TierForm::Dragnet}, {"Trawl", TierForm::Chosen},
                       {"trawl ", TierForm::Chosen},  {"", TierForm::Chosen},         {"DRAGNET", TierForm::Chosen}};
  testing::ScopedEnv env;
  for (const Case& c : cases) {
    env.set("VOKA_MUSTER_TIER", c.value);
    EXPECT_EQ(requestedTierForm(), c.form) << '"' << c.value << '"';
  }
  env.set("VOKA_MUSTER_TIER", "trawl");
  TierSpec spec = longLiterals(2, 4);
  // A call with no form argument takes the form from the environment.
  EXPECT_TRUE(buildMusterTier(spec.input()).is_trawl);
  env.unset("VOKA_MUSTER_TIER");
  EXPECT_EQ(requestedTierForm(), TierForm::Chosen);
}

// Refuses every block above a size, as a heap that has run out would.
class SmallBlocksOnly : public std::pmr::memory_resource {
 public:
  explicit SmallBlocksOnly(std::size_t limit) : limit_(limit) {}

 private:
  // Any request above limit_ throws bad_alloc; smaller ones, and every release, go to the default
  // new/delete resource.
  void* do_allocate(std::size_t bytes, std::size_t align) override {
    if (bytes > limit_) throw std::bad_alloc();
    return std::pmr::new_delete_resource()->allocate(bytes, align);
  }
  void do_deallocate(void* p, std::size_t bytes, std::size_t align) override {
    std::pmr::new_delete_resource()->deallocate(p, bytes, align);
  }
  // Equal only to itself.
  bool do_is_equal(const memory_resource& other) const noexcept override { return this == &other; }
  std::size_t limit_;
};

TEST(BuildMusterTier, FailedAllocationLeavesNoTier) {
  // That table needs far more than one 64 KiB block, so building a trawl throws inside the
  // builder, which must return a tier that is not present, with its vectors empty.
  TierSpec spec = longLiterals(30, 200);  // a trawl table of about 6,000 states x 30 classes
  SmallBlocksOnly memory(64 * 1024);
  MusterTier tier = buildMusterTier(spec.input(), TierForm::Chosen, &memory);
  EXPECT_FALSE(tier.present);
  EXPECT_TRUE(tier.transitions.empty());
  EXPECT_TRUE(tier.always_tested.empty());
  // The same set fits as a dragnet.
  EXPECT_TRUE(buildMusterTier(spec.input(), TierForm::Dragnet, &memory).is_dragnet);
}

TEST(BuildMusterTier, InconsistentInputGivesNoTier) {
  TierSpec spec({{"ab"}, {}});
  TierLiterals input = spec.input();
  ASSERT_TRUE(buildMusterTier(input).present);
  EXPECT_EQ(buildMusterTier(input).literal_patterns, 1u);
  // An owner index of 2 names a pattern past the two given, the stray bit marks pattern 2 as
  // always tested, and an empty owner list leaves the literal unowned; each gives no tier.
  std::vector<std::uint32_t> wrong_owner = {2};
  TierLiterals bad = input;
  bad.owners = wrong_owner;
  EXPECT_FALSE(buildMusterTier(bad).present);
  std::vector<std::uint64_t> stray_bit = {0b110};  // pattern 2 of 2
  bad = input;
  bad.always_tested = stray_bit;
  EXPECT_FALSE(buildMusterTier(bad).present);
  bad = input;
  bad.owners = {};
  EXPECT_FALSE(buildMusterTier(bad).present);
}

}  // namespace
}  // namespace sorvik
