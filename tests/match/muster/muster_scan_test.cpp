/*
 * Checks the literal scan of a pattern tier against the naive marking of testing::PatternLiterals.
 * Each test fills a set with a list of literals per pattern and builds the tier in both the
 * Dragnet and the Trawl form. It then runs scanMusterOn on every vector path that can run here and
 * compares the per-pattern bit words it writes and its any-match result. Haystacks range from
 * random sets and the project's own source files to named edge cases, every byte value, the seams
 * of a six-way split and a buffer whose tail pages cannot be read. trawlScan is also checked on
 * its own for how many patterns it leaves undecided.
 */
#include "match/muster/muster_scan.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/finder_test_support.h"
#include "support/pattern_literals.h"

namespace sorvik {
namespace {

using testing::bytesOf;
using testing::ExactBuffer;
using testing::pathName;
using testing::runnablePaths;
using Bytes = std::span<const std::uint8_t>;

using PatternSet = testing::PatternLiterals;

// The scan of every form and path against naive marking; the out bitset
// starts dirty and one word longer than needed, which must stay untouched.
void expectNaiveMarks(PatternSet& set, Bytes haystack, const std::string& what) {
  // expected holds one bit per pattern in 64-bit words, and scanMusterOn must return true exactly
  // when any of those bits is set.
  const std::vector<std::uint64_t> expected = set.naiveMarks(haystack);
  bool expected_any = false;
  for (std::uint64_t w : expected) expected_any = expected_any || w != 0;
  for (TierForm form : {TierForm::Dragnet, TierForm::Trawl}) {
    MusterTier tier = set.build(form);
    ASSERT_TRUE(tier.present) << what;
    for (VectorPath path : runnablePaths()) {
      // The extra word past the needed size must still read 0x5555 afterwards, so the scan writes
      // only the words the pattern count needs. The other words also start non-zero, so any bit
      // the scan fails to clear shows up.
      std::vector<std::uint64_t> out(expected.size() + 1, 0x5555);
      const bool any = scanMusterOn(path, tier, haystack, out);
      EXPECT_EQ(out.back(), 0x5555u);
      out.pop_back();
      EXPECT_EQ(out, expected) << what << (form == TierForm::Trawl ? " trawl " : " dragnet ") << pathName(path);
      EXPECT_EQ(any, expected_any) << what;
    }
  }
}

TEST(ScanMuster, RandomTiersAgreeWithNaiveMarking) {
  // A fixed seed makes every round repeatable.
  std::mt19937_64 rng(1212);
  // Small alphabets force frequent overlaps between literals, and two of them contain NUL and
  // 0xFF.
  static const std::string kAlphabets[] = {"ab", "abcd\x00\xFF", "etaoin shrdlu", std::string("\xFF\x00\x01", 3)};
  for (int round = 0; round < 160; ++round) {
    const std::string& alphabet = kAlphabets[round % 4];
    auto byte = [&] { return alphabet[rng() % alphabet.size()]; };
    // Every tenth round uses up to 2000 literals, every other round up to 40.
    const std::size_t literal_count = round % 10 == 0 ? 1 + rng() % 2000 : 1 + rng() % 40;
    const std::size_t max_length = 2 + rng() % (round % 3 == 0 ? 30 : 8);
    PatternSet set;
    // Between 1 and literal_count + 2 patterns, so some patterns may receive no literal at all.
    set.patterns.resize(1 + rng() % (literal_count + 2));
    std::vector<std::string> pool;
    for (std::size_t i = 0; i < literal_count; ++i) {
      // One literal in twelve is 0 or 1 bytes long; the rest run from 2 to max_length bytes.
      std::size_t length = rng() % 12 == 0 ? rng() % 2 : 2 + rng() % (max_length - 1);
      std::string text;
      for (std::size_t j = 0; j < length; ++j) text.push_back(byte());
      set.patterns[rng() % set.patterns.size()].push_back(text);
      pool.push_back(text);
    }
    // Half the rounds add a further pattern with no literals.
    if (rng() % 2 == 0) set.patterns.push_back({});
    // Every seventh round uses a haystack under 20 bytes, the others up to 5000.
    const std::size_t size = round % 7 == 0 ? rng() % 20 : rng() % 5001;
    std::string haystack;
    while (haystack.size() < size) haystack += rng() % 10 == 0 ? pool[rng() % pool.size()] : std::string(1, byte());
    haystack.resize(size);
    ExactBuffer bytes(haystack);
    expectNaiveMarks(set, bytes.bytes(),
                     "round " + std::to_string(round) + ", " + std::to_string(literal_count) + " literals, " +
                         std::to_string(size) + " bytes");
  }
}

std::string readFile(const std::filesystem::path& path) {
  // Opened in binary, so bytes come through without newline translation.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ScanMuster, RealSourceFiles) {
  // The identifiers of one file as literals, over its neighbours: words
  // shared by several files and words of one file alone.
  const std::filesystem::path dir = std::filesystem::path(SORVIK_SOURCE_DIR) / "src" / "match" / "literals";
  std::vector<std::string> files;
  for (const char* name : {"literal_plan.cpp", "byte_model.cpp", "skip_accelerator.cpp", "plan_calibration.cpp"})
    files.push_back(readFile(dir / name));
  ASSERT_FALSE(files[0].empty());
  PatternSet set;
  std::string word;
  // The appended space flushes the last word; each run of letters, digits and underscores becomes
  // a pattern of its own.
  for (char c : files[0] + " ") {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      word.push_back(c);
    } else if (!word.empty()) {
      set.patterns.push_back({word});
      // Every eleventh pattern also gets the word followed by "(", so it holds two literals, one a
      // prefix of the other.
      if (set.patterns.size() % 11 == 0) set.patterns.back().push_back(word + "(");
      word.clear();
    }
  }
  // Keeps at most the first 300 words.
  set.patterns.resize(std::min<std::size_t>(set.patterns.size(), 300));
  for (const std::string& file : files) expectNaiveMarks(set, bytesOf(file), "file of " + std::to_string(file.size()));
}

TEST(ScanMuster, NamedCases) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> patterns;
    std::string haystack;
  };
  // 38 dots then "zq": 40 bytes, with the literal ending the buffer.
  const std::string forty = std::string(38, '.') + "zq";
  const Case cases[] = {
      {"2-byte literal ending a 40-byte buffer", {{"zq"}, {"ab"}}, forty},
      {"17 bytes: literal by literal", {{"zq"}, {"..."}, {"q."}}, forty.substr(23)},
      {"empty buffer", {{"ab"}, {}, {""}}, ""},
      {"one literal a prefix of all", {{"ab"}, {"abc"}, {"abd"}, {"abcd"}}, "xxabcxx"},
      {"duplicate literals", {{"ab", "ab"}, {"ab"}}, "ab"},
      {"longer than the buffer", {{"abcdefgh"}, {"a"}}, "abc"},
      {"NUL and 0xFF", {{std::string("\0\xFF", 2)}, {std::string("\xFF\xFF", 2)}}, std::string("a\0\xFF", 3)},
  };
  for (const Case& c : cases) {
    PatternSet set(c.patterns);
    ExactBuffer bytes(c.haystack);
    expectNaiveMarks(set, bytes.bytes(), c.name);
  }
}

TEST(ScanMuster, EveryByteValueIsFound) {
  // Literals over all 256 byte values: the last byte class is 256.
  PatternSet set;
  // Pattern b is the byte pair (b, 255 - b), so all 256 values occur in both positions of some
  // literal.
  for (int b = 0; b < 256; ++b) set.patterns.push_back({std::string{static_cast<char>(b), static_cast<char>(255 - b)}});
  for (int b = 0; b < 256; ++b) {
    std::string haystack = "..";
    haystack += static_cast<char>(b);
    haystack += static_cast<char>(255 - b);
    ExactBuffer bytes(haystack);
    expectNaiveMarks(set, bytes.bytes(), "byte " + std::to_string(b));
  }
}

TEST(ScanMuster, SixSegmentsAndTheirSeams) {
  // Long literals put the six-way pass in reach of short buffers; each
  // literal is planted across every segment seam in turn.
  PatternSet set;
  std::vector<std::string> pool;
  for (int i = 0; i < 20; ++i) {
    std::string text = "<" + std::to_string(i * 7919) + std::string(10 + i, '~') + ">";
    set.patterns.push_back({text});
    pool.push_back(text);
  }
  MusterTier probe = set.build(TierForm::Trawl);
  // t is the segment length, rounded up. For longest = 37 (the byte length of the twentieth
  // literal, "<150461" plus 29 tildes and ">"), size is 6 * 37 + 385 = 607 and t is (607 + 5) / 6
  // = 102, so the seams sit at 102, 204, 306, 408 and 510.
  const std::size_t size = 6 * probe.longest + 378 + 7;
  const std::size_t t = (size + 5) / 6;
  for (std::size_t seam = 1; seam < 6; ++seam) {
    for (std::size_t shift : {std::size_t{1}, probe.longest / 2, probe.longest - 1}) {
      std::string haystack(size, '.');
      const std::string& literal = pool[(seam * 3 + shift) % pool.size()];
      // The literal starts up to `shift` bytes before the seam, capped at its length minus 1 so at
      // least its last byte lies past the seam. The resize trims any bytes that run off the end.
      haystack.replace(seam * t - std::min(shift, literal.size() - 1), literal.size(), literal);
      haystack.resize(size);
      ExactBuffer bytes(haystack);
      expectNaiveMarks(set, bytes.bytes(), "seam " + std::to_string(seam));
    }
  }
}

// trawlScan starts with 3 undecided patterns and returns how many remain undecided, setting one
// bit in out per pattern found. "bcbcbcabc" holds pattern 0 several times yet leaves 2, since a
// pattern is counted once.
TEST(TrawlScan, CountsDownTheUndecidedPatterns) {
  struct Case {
    const char* haystack;
    std::uint64_t remaining;  // given 3
    std::uint64_t marks;
  };
  // Patterns: 0 "abc" or "bc", 1 "cd", 2 "zz"; "bcd" holds two literals of
  // pattern 0's and 1's, a pattern counts once however often it occurs.
  const Case cases[] = {{"", 3, 0b000}, {"xbcx", 2, 0b001}, {"abcd", 1, 0b011},
                        {"bcbcbcabc", 2, 0b001}, {"zzabcd", 0, 0b111}, {"cdz", 2, 0b010}};
  PatternSet set({{"abc", "bc"}, {"cd"}, {"zz"}});
  MusterTier tier = set.build(TierForm::Trawl);
  ASSERT_TRUE(tier.is_trawl);
  for (const Case& c : cases) {
    std::vector<std::uint64_t> out(1, 0);
    EXPECT_EQ(trawlScan(tier, bytesOf(c.haystack), 0, out, 3), c.remaining) << c.haystack;
    EXPECT_EQ(out[0], c.marks) << c.haystack;
  }
  std::vector<std::uint64_t> out(1, 0);
  // With 0 undecided patterns given, it returns 0 and marks nothing even though "abcd" holds
  // literals.
  EXPECT_EQ(trawlScan(tier, bytesOf("abcd"), 0, out, 0), 0u);
  EXPECT_EQ(out[0], 0u);
}

TEST(ScanMuster, StopsOnceEveryPatternIsMarked) {
  // Every pattern's literal sits in the first bytes; the buffer claims to
  // run on into pages that cannot be read, so a scan that went on after
  // marking the last pattern would fault. A long literal of pattern 0 keeps
  // the trawl to its single walk.
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  void* map = ::mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  auto* base = static_cast<std::uint8_t*>(map);
  // Only the first of the three mapped pages stays readable, so any read past it faults.
  ASSERT_EQ(::mprotect(base + page, 2 * page, PROT_NONE), 0);
  PatternSet set;
  std::string front;
  // Patterns "w100" to "w117", each 4 bytes, are placed back to back in the first 72 bytes.
  for (int i = 0; i < 18; ++i) {
    set.patterns.push_back({"w" + std::to_string(100 + i)});
    front += set.patterns.back()[0];
  }
  set.patterns[0].push_back(std::string(page / 2, 'L'));
  std::fill(base, base + page, '.');
  std::copy(front.begin(), front.end(), base);
  // The span claims two pages, so the scan must stop within the readable first page.
  const Bytes haystack(base, page + page);  // 3 * u + 378 > 2 pages
  for (TierForm form : {TierForm::Dragnet, TierForm::Trawl}) {
    MusterTier tier = set.build(form);
    for (VectorPath path : runnablePaths()) {
      std::vector<std::uint64_t> out(1, 0);
      EXPECT_TRUE(scanMusterOn(path, tier, haystack, out));
      // All 18 pattern bits set: (1 << 18) - 1 = 0x3FFFF.
      EXPECT_EQ(out[0], (std::uint64_t{1} << 18) - 1) << pathName(path);
    }
  }
  ::munmap(map, 3 * page);
}

}  // namespace
}  // namespace sorvik
