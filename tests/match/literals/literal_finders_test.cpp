/*
 * Runs differential tests of the FinderKernels of every runnable vector path against naive scans.
 * The inputs are random haystacks with planted needles, byte-class skipping, 256-byte equality
 * masks, worst-case inputs, and haystacks that end at an unreadable page. The later tests call the
 * top-level findLiteral functions and the kernels directly. They cover empty needles and
 * out-of-range starts, plans that must not change the answer, the last start of the closing
 * window, ASCII-only case folding, and searching with plans switched off through ScopedPlanSwitch.
 */
#include "match/literals/literal_finders.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "match/literals/finder_kernels.h"
#include "match/literals/literal_plan.h"
#include "match/literals/skip_accelerator.h"
#include "support/finder_test_support.h"
#include "support/scoped_plan_switch.h"

namespace sorvik {
namespace {

using testing::bytesOf;
using testing::ExactBuffer;
using testing::naiveFind;
using testing::naiveFindInSet;
using testing::pathName;
using testing::runnablePaths;
using Bytes = std::span<const std::uint8_t>;

// One random case: a haystack over a few symbols with copies of the needle
// (some damaged, some in another letter case) planted at random places and
// at the block edges 63/64 and 79/80, where a vector block ends.
struct FinderCase {
  // Between 0 and 300 bytes, drawn from the case's alphabet.
  std::vector<std::uint8_t> haystack;
  // Between 0 and 40 bytes, so empty needles and needles longer than the haystack both occur.
  std::vector<std::uint8_t> needle;
};

// Picks one of four alphabets: two letters, four bytes that mix case and '_', five random bytes
// (which may repeat), or all 256 values. The small alphabets make partial matches and overlapping
// occurrences common.
std::vector<std::uint8_t> randomAlphabet(std::mt19937_64& rng) {
  std::vector<std::uint8_t> alphabet;
  switch (rng() % 4) {
    case 0: alphabet = {'a', 'b'}; break;
    case 1: alphabet = {'x', 'X', '_', 'y'}; break;
    case 2:
      for (int i = 0; i < 5; ++i) alphabet.push_back(static_cast<std::uint8_t>(rng()));
      break;
    default:
      for (int b = 0; b < 256; ++b) alphabet.push_back(static_cast<std::uint8_t>(b));
  }
  return alphabet;
}

// Up to three copies of the needle are planted, and only while the needle fits in the haystack.
// `room` is the last start that still fits. A random start can be replaced by the edge itself,
// then by the start that makes the needle end on the edge.
FinderCase randomCase(std::mt19937_64& rng) {
  FinderCase c;
  std::vector<std::uint8_t> alphabet = randomAlphabet(rng);
  auto pick = [&] { return alphabet[rng() % alphabet.size()]; };
  c.needle.resize(rng() % 41);
  for (auto& b : c.needle) b = pick();
  c.haystack.resize(rng() % 301);
  for (auto& b : c.haystack) b = pick();
  const std::uint64_t edges[] = {63, 64, 79, 80};
  int plants = static_cast<int>(rng() % 4);
  for (int i = 0; i < plants && c.needle.size() <= c.haystack.size(); ++i) {
    std::uint64_t room = c.haystack.size() - c.needle.size();
    std::uint64_t at = rng() % (room + 1);
    std::uint64_t edge = edges[rng() % 4];
    if (rng() % 2 && edge <= room) at = edge;
    // For example, a 5-byte needle with edge 64 starts at 60 and fills bytes 60..64.
    if (rng() % 2 && !c.needle.empty() && edge + 1 >= c.needle.size() && edge + 1 - c.needle.size() <= room)
      at = edge + 1 - c.needle.size();  // the needle ends at the edge instead
    std::copy(c.needle.begin(), c.needle.end(), c.haystack.begin() + static_cast<std::ptrdiff_t>(at));
    // In a third of the plants one byte is XORed with 0x20. For an ASCII letter this only flips
    // its case, so the copy still matches caselessly. Any other byte is simply damaged.
    if (rng() % 3 == 0 && !c.needle.empty()) c.haystack[at + rng() % c.needle.size()] ^= 0x20;
  }
  return c;
}

// Folds every byte with foldedByte. The caseless kernel is given the needle in this form, and the
// naive scan run with `true` is the reference for it.
std::vector<std::uint8_t> lowered(std::vector<std::uint8_t> bytes) {
  for (auto& b : bytes) b = testing::foldedByte(b);
  return bytes;
}

class FinderDifferential : public ::testing::TestWithParam<VectorPath> {};

TEST_P(FinderDifferential, AgreesWithANaiveScan) {
  // Every test in this suite runs against the kernels of the path in the test parameter.
  const FinderKernels& kernels = finderKernels(GetParam());
  std::mt19937_64 rng(20261212);
  for (int round = 0; round < 1500; ++round) {
    FinderCase c = randomCase(rng);
    ExactBuffer hay(c.haystack), needle(c.needle), low(lowered(c.needle));
    Bytes h = hay.bytes(), n = needle.bytes(), ln = low.bytes();
    SCOPED_TRACE(::testing::Message() << "round " << round << " haystack " << h.size() << " needle " << n.size());
    // find_byte searches for the needle's first byte, or for 0 when the needle is empty.
    std::uint8_t byte = c.needle.empty() ? 0 : c.needle[0];
    // `from` runs two past the end, so starts beyond the haystack must answer exactly as the naive
    // scan does.
    for (std::uint64_t from = 0; from <= h.size() + 2; ++from) {
      ASSERT_EQ(kernels.find_byte(h, from, byte), naiveFind(h, from, Bytes(&byte, 1))) << "from " << from;
      ASSERT_EQ(kernels.find_literal(h, from, n, nullptr), naiveFind(h, from, n)) << "from " << from;
      ASSERT_EQ(kernels.find_literal_ascii_caseless(h, from, ln), naiveFind(h, from, ln, true)) << "from " << from;
    }
    // Every pair of offsets as the plan, rare or not: the pair steers the
    // work, never the answer. Long needles take a sample of their pairs.
    const std::uint64_t size = n.size();
    for (std::uint64_t a = 0; a < size; ++a) {
      for (std::uint64_t b = 0; b < size; ++b) {
        // Equal offsets are skipped. For needles over 16 bytes only about one pair in sixteen is
        // tried, to bound the quadratic loop. The `rare` flag alternates with the parity of a + b,
        // so both settings meet every kind of pair.
        if (a == b || (size > 16 && rng() % 16 != 0)) continue;
        LiteralPlan plan{a, b, (a + b) % 2 == 0};
        std::uint64_t from = rng() % (h.size() + 2);
        // The plan is run from 0 and from a random start that can lie past the end.
        ASSERT_EQ(kernels.find_literal(h, 0, n, &plan), naiveFind(h, 0, n)) << a << "," << b;
        ASSERT_EQ(kernels.find_literal(h, from, n, &plan), naiveFind(h, from, n)) << a << "," << b << " from " << from;
      }
    }
  }
}

TEST_P(FinderDifferential, SkipToClassByteAgreesWithANaiveScan) {
  const FinderKernels& kernels = finderKernels(GetParam());
  std::mt19937_64 rng(7);
  for (int round = 0; round < 400; ++round) {
    // The set is built from up to ten runs, each covering 1 to 4 consecutive byte values. It can
    // also stay empty, in which case no byte may be found.
    ByteSet set{};
    int runs = static_cast<int>(rng() % 11);
    for (int r = 0; r < runs; ++r) {
      auto lo = static_cast<std::uint8_t>(rng());
      // The sum is capped at 255, so a run that starts at 254 stops at 255 instead of wrapping to
      // small values.
      auto hi = static_cast<std::uint8_t>(std::min<unsigned>(255, lo + rng() % 4));
      addByteRange(set, lo, hi);
    }
    SkipAccelerator accelerator = makeSkipAccelerator(set);
    std::vector<std::uint8_t> bytes(rng() % 301);
    // Mostly 'a' with a third random bytes. 'a' may itself belong to the set, which then makes
    // almost every position a hit.
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() : 'a');
    ExactBuffer hay(bytes);
    for (std::uint64_t from = 0; from <= bytes.size() + 2; ++from)
      ASSERT_EQ(kernels.skip_to_class_byte(accelerator, hay.bytes(), from), naiveFindInSet(set, hay.bytes(), from))
          << "round " << round << " from " << from;
  }
}

TEST_P(FinderDifferential, EqualMasksOfAWindow) {
  const FinderKernels& kernels = finderKernels(GetParam());
  std::mt19937_64 rng(3);
  std::vector<std::uint8_t> bytes(256);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng() % 4);
  ExactBuffer window(bytes);
  for (std::uint8_t byte = 0; byte < 5; ++byte) {
    std::uint64_t mask[4];
    // The mask has 256 bits in four 64-bit words: bit k % 64 of word k / 64 is set when byte k
    // equals the probe. Bytes are 0..3, so probe 4 must give an all-zero mask.
    kernels.equal_mask_256(window.bytes().data(), byte, mask);
    for (int k = 0; k < 256; ++k) ASSERT_EQ((mask[k / 64] >> (k % 64)) & 1, bytes[k] == byte ? 1u : 0u) << k;
  }
}

// The worst inputs of a pair filter and of the byte tests: one byte repeated
// (every block full of candidates), every byte value, a needle that differs
// only in its last byte.
TEST_P(FinderDifferential, HardHaystacks) {
  const FinderKernels& kernels = finderKernels(GetParam());
  std::vector<std::uint8_t> all(512);
  // Because 7 is odd, i * 7 modulo 256 runs through every byte value once in each 256-byte half.
  // The i / 256 term shifts the second half by one.
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  // 5000 'a' followed by 'b' makes every block full of candidates for the needles made of 'a',
  // while only the end can match "ab".
  std::vector<std::uint8_t> repeated(5000, 'a');
  repeated.push_back('b');
  const std::vector<std::uint8_t> haystacks[] = {all, repeated, std::vector<std::uint8_t>(300, 0x00),
                                                 std::vector<std::uint8_t>(300, 0xFF)};
  std::vector<std::vector<std::uint8_t>> needles = {std::vector<std::uint8_t>(40, 'a'), {'a', 'b'},
                                                    std::vector<std::uint8_t>(17, 0x00), {0xFF, 0xFF, 0x00}};
  std::vector<std::uint8_t> tail(30, 'a');
  tail.back() = 'b';
  needles.push_back(tail);
  for (int b = 0; b < 256; ++b) needles.push_back({static_cast<std::uint8_t>(b)});
  // A 40-byte needle cut from `all` at offset 100, so it occurs in that haystack at 100.
  needles.push_back(std::vector<std::uint8_t>(all.begin() + 100, all.begin() + 140));
  for (const auto& hay_bytes : haystacks) {
    ExactBuffer hay(hay_bytes);
    for (const auto& needle_bytes : needles) {
      ExactBuffer needle(needle_bytes), low(lowered(needle_bytes));
      // Starts 0, 1 and 77 move the scan off block alignment.
      for (std::uint64_t from : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{77}}) {
        ASSERT_EQ(kernels.find_literal(hay.bytes(), from, needle.bytes(), nullptr), naiveFind(hay.bytes(), from, needle.bytes()));
        ASSERT_EQ(kernels.find_literal_ascii_caseless(hay.bytes(), from, low.bytes()),
                  naiveFind(hay.bytes(), from, low.bytes(), true));
      }
    }
  }
}

// A haystack that ends at a page the process may not read: a kernel that
// loads past the end, even by one byte, faults here without a sanitizer.
TEST_P(FinderDifferential, NoReadPastTheLastPage) {
  const FinderKernels& kernels = finderKernels(GetParam());
  // Two pages are mapped and the second is made unreadable, so a read of any byte after the first
  // page faults.
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  void* map = ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  auto* base = static_cast<std::uint8_t*>(map);
  ASSERT_EQ(::mprotect(base + page, page, PROT_NONE), 0);
  // Every answer is none: the haystack is all 'q' and has no 'z', the needle ends in 'z', and 'q'
  // lies outside the ranges a..c and x..z.
  std::fill(base, base + page, 'q');
  ByteSet set{};
  addByteRange(set, 'a', 'c');
  addByteRange(set, 'x', 'z');
  SkipAccelerator accelerator = makeSkipAccelerator(set);
  const std::string needle = "qqqqqqqqqqqqqqqqqqqqz";
  // The lengths sit around 16 and 64, and each haystack ends exactly at the unreadable page.
  for (std::size_t length : {0, 1, 15, 16, 17, 63, 64, 65, 100, 200}) {
    Bytes hay(base + page - length, length);
    for (std::uint64_t from = 0; from <= length; ++from) {
      EXPECT_EQ(kernels.find_byte(hay, from, 'z'), std::nullopt);
      EXPECT_EQ(kernels.find_literal(hay, from, bytesOf(needle), nullptr), std::nullopt);
      EXPECT_EQ(kernels.find_literal_ascii_caseless(hay, from, bytesOf(needle)), std::nullopt);
      EXPECT_EQ(kernels.skip_to_class_byte(accelerator, hay, from), std::nullopt);
    }
  }
  ::munmap(map, 2 * page);
}

// One instance per runnable path, named after the path.
INSTANTIATE_TEST_SUITE_P(EveryPath, FinderDifferential, ::testing::ValuesIn(runnablePaths()),
                         [](const auto& info) { return std::string(pathName(info.param)); });

// An empty needle matches at `from` for any start up to the size (0 and 6) and at no start past it
// (7). A start of ~0 or just below must give none, so from + needle length is never allowed to
// wrap around.
TEST(LiteralFinders, EmptyNeedlesAndBounds) {
  ExactBuffer hay("abcabc");
  const Bytes h = hay.bytes(), none;
  EXPECT_EQ(findLiteral(h, 0, none), 0u);
  EXPECT_EQ(findLiteral(h, 6, none), 6u);
  EXPECT_EQ(findLiteral(h, 7, none), std::nullopt);
  EXPECT_EQ(findLiteralAsciiCaseless(h, 6, none), 6u);
  EXPECT_EQ(findLiteralPlanned(h, 3, none, LiteralPlan{}), 3u);
  EXPECT_EQ(findLiteral(Bytes(), 0, none), 0u);
  EXPECT_EQ(findLiteral(Bytes(), 0, bytesOf("a")), std::nullopt);
  EXPECT_EQ(findLiteral(h, 6, bytesOf("c")), std::nullopt);
  EXPECT_EQ(findLiteral(h, 4, bytesOf("abc")), std::nullopt);
  EXPECT_EQ(findLiteral(h, 0, bytesOf("abcabca")), std::nullopt);
  EXPECT_EQ(findByte(h, ~std::uint64_t{0}, 'a'), std::nullopt);
  EXPECT_EQ(findLiteral(h, ~std::uint64_t{0}, bytesOf("ab")), std::nullopt);
  EXPECT_EQ(findLiteral(h, ~std::uint64_t{0}, none), std::nullopt);
  EXPECT_EQ(findLiteralAsciiCaseless(h, ~std::uint64_t{0} - 3, bytesOf("ab")), std::nullopt);
}

// "needlf" at 700 differs only in its last byte. Pair (2,3) reads 'e','d' and accepts it as a
// candidate that verification must reject. Pair (0,5) reads 'n','f' and rejects it early. (1,1)
// repeats one offset.
TEST(LiteralFinders, ThePlanNeverChangesTheAnswer) {
  std::string text(2000, '.');
  text.replace(1500, 6, "needle");
  text.replace(700, 6, "needlf");
  ExactBuffer hay(text);
  const Bytes needle = bytesOf("needle");
  for (const LiteralPlan& plan : {LiteralPlan{0, 5, true}, LiteralPlan{5, 0, false}, LiteralPlan{2, 3, true},
                                  // offsets outside the needle are not trusted
                                  LiteralPlan{9, 70, true}, LiteralPlan{1, 1, false}})
    EXPECT_EQ(findLiteralPlanned(hay.bytes(), 0, needle, plan), 1500u);
  // A needle that lies inside the haystack is found at its own address.
  EXPECT_EQ(findLiteral(hay.bytes(), 0, hay.bytes().subspan(1500, 6)), 1500u);
}

// In a haystack of n + 20 bytes the 16-blocks cover the starts 0..15 and the
// closing window the starts 5..20.
TEST(LiteralFinders, TheClosingWindowFindsTheLastStart) {
  for (VectorPath path : runnablePaths()) {
    const FinderKernels& kernels = finderKernels(path);
    // The haystack is 25 bytes with the 5-byte needle at 20. The answer is the last start, 20,
    // both from 0 and from 6.
    std::string text(25, '-');
    text.replace(20, 5, "quart");
    ExactBuffer hay(text);
    EXPECT_EQ(kernels.find_literal(hay.bytes(), 0, bytesOf("quart"), nullptr), 20u) << pathName(path);
    EXPECT_EQ(kernels.find_literal(hay.bytes(), 6, bytesOf("quart"), nullptr), 20u) << pathName(path);
  }
}

// The rare byte in the first two blocks: the sparse sub-phase hands the
// second block to the dense one, whose answer is the same.
TEST(LiteralFinders, TheSparsePhaseGivesWayAtTheSecondBlockWithTheRareByte) {
  std::string text(400, 'e');
  // The Q at 10 and the Q at 70 match offset 0 of the plan but are followed by 'e', not 'X'. Only
  // the Q at 100 has both bytes of the pair.
  text[10] = 'Q';
  text[70] = 'Q';
  text.replace(100, 3, "QXe");
  ExactBuffer hay(text);
  const LiteralPlan plan{0, 1, true};
  for (VectorPath path : runnablePaths())
    EXPECT_EQ(finderKernels(path).find_literal(hay.bytes(), 0, bytesOf("QXe"), &plan), 100u) << pathName(path);
}

TEST(LiteralFinders, CaselessFoldsOnlyAsciiLetters) {
  struct Case {
    const char* haystack;
    const char* needle;
    std::optional<std::uint64_t> found;
  };
  const Case cases[] = {
      {"xxABC", "abc", 2}, {"aBc", "abc", 0}, {"--abc", "abc", 2}, {"A_B", "a_b", 0}, {"a-b", "a_b", std::nullopt},
      {"[x", "[x", 0}, {"[X", "[x", 0}, {"{x", "[x", std::nullopt}, {"{X", "[x", std::nullopt},
      {"\xC3\xA9", "\xC3\xA9", 0}, {"\xE3\xA9", "\xC3\xA9", std::nullopt}, {"@", "`", std::nullopt},
      {"Z", "z", 0},
  };
  for (const Case& c : cases) {
    ExactBuffer hay(c.haystack);
    for (VectorPath path : runnablePaths())
      EXPECT_EQ(finderKernels(path).find_literal_ascii_caseless(hay.bytes(), 0, bytesOf(c.needle)), c.found)
          << c.haystack << " / " << c.needle << " " << pathName(path);
  }
  // The same in the vector blocks.
  std::string text(200, '.');
  // The non-matching "a-b" at 70 comes before "A_B" at 130, so the scan has to pass a near miss
  // inside the vector blocks.
  text.replace(130, 3, "A_B");
  text.replace(70, 3, "a-b");
  ExactBuffer hay(text);
  EXPECT_EQ(findLiteralAsciiCaseless(hay.bytes(), 0, bytesOf("a_b")), 130u);
}

TEST(LiteralFinders, SameAnswersWithoutPlans) {
  testing::ScopedPlanSwitch plan;
  // The value "1" turns plans off (see the plan test), so makeLiteralPlan gives nothing. An
  // explicit plan built from chooseRarePair must still find the needle at 2500.
  plan.set("1");
  std::string text(3000, 'e');
  text.replace(2500, 4, "ZQXe");
  ExactBuffer hay(text);
  const Bytes needle = bytesOf("ZQX");
  EXPECT_FALSE(makeLiteralPlan(needle).has_value());
  EXPECT_EQ(findLiteral(hay.bytes(), 0, needle), 2500u);
  EXPECT_EQ(findLiteralPlanned(hay.bytes(), 0, needle, planOfPair(needle, chooseRarePair(needle))), 2500u);
}

}  // namespace
}  // namespace sorvik
