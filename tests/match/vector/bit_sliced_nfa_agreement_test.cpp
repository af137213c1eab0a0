// The bit-sliced matcher against the NFA on the same parsed patterns: the
// engine every faster one must agree with.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "match/nfa_test_support.h"
#include "match/vector/bit_sliced_match.h"
#include "regex/vector/bit_sliced_compiler.h"
#include "support/bit_sliced_reference.h"
#include "support/finder_test_support.h"

namespace sorvik {
namespace {

TEST(BitSlicedNfaAgreement, RandomPatternsAtEveryLength) {
  // Whole-buffer reading: ^ and $ hold at the newlines inside the buffer
  // for both engines, and classes may hold '\n'.
  std::mt19937 random(23);
  struct Candidate {
    std::string pattern;
    std::unique_ptr<NfaPattern> nfa;
    BitSlicedProgram program;
  };
  std::vector<Candidate> candidates;
  while (candidates.size() < 48) {
    Candidate c{testing::randomSlicedPattern(random), nullptr, {}};
    RegexArena arena;
    RegexFlags flags;
    flags.multi_line = 1;
    Result<RegexNode*> root = parseRegex(arena, c.pattern, flags);
    ASSERT_TRUE(root) << c.pattern;
    c.program = compileBitSliced(*root, BitSlicedOptions{.line_window = true, .unicode = false});
    if (c.program.status != BitSlicedStatus::Built) continue;
    c.nfa = nfaPattern(c.pattern, "m");
    ASSERT_NE(c.nfa, nullptr);
    candidates.push_back(std::move(c));
  }
  unsigned matched = 0;
  for (std::size_t length = 0; length <= 2100; ++length) {
    Candidate& c = candidates[length % candidates.size()];
    // Mostly bytes no class holds, so that matches stay rare in long buffers.
    std::string buffer(length, '-');
    for (char& b : buffer)
      if (random() % 8 == 0) b = "ab_ \nc"[random() % 6];
    const testing::ExactBuffer exact(bytesOf(buffer));
    const bool expected = c.nfa->run(buffer);
    matched += expected;
    for (VectorPath path : testing::runnablePaths())
      ASSERT_EQ(bitSlicedMatchOnPath(path, c.program, exact.bytes()), expected)
          << c.pattern << " n=" << length << " " << testing::pathName(path);
  }
  EXPECT_GT(matched, 100u);
  EXPECT_LT(matched, 2000u);
}

}  // namespace
}  // namespace sorvik
