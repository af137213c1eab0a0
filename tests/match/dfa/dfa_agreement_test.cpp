// The full and the lazy DFA against the NFA on random patterns over random
// lines and multi-line buffers, invalid UTF-8 included.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "match/dfa/full_dfa_scan.h"
#include "match/dfa/lazy_dfa_cache.h"
#include "match/dfa_test_support.h"
#include "regex/pattern_sampling.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

std::string randomBuffer(std::mt19937& rng) {
  static const char* const kPieces[] = {"a", "b", "c", "x", "\n", " ", "ab", "\xc3\xa9", "A", "1",
                                        "\xff", "\xc3", "_", "\n\n", "\xcf\x89", "\xf0\x9f\x98\x80"};
  std::string text;
  // Between 0 and 11 pieces, so the empty buffer is one of the cases drawn.
  for (unsigned n = rng() % 12; n > 0; --n) text += kPieces[rng() % 16];
  return text;
}

// Every scan that applies to the compiled automaton agrees with the NFA;
// an unknown answer is allowed only where the scan's contract says so.
void checkAgainstNfa(DfaPattern& pattern, const std::string& buffer, const std::string& where) {
  const CompiledRegex& regex = *pattern.regex;
  // Two NFA answers serve as truth: the line-based one for the scans and the whole-window one for
  // the single-window match tests.
  const bool lines = pattern.nfaLines(buffer);
  const bool window = pattern.nfaWindow(buffer);
  const auto bytes = dfaBytes(buffer);
  if (const FullDfa* dfa = regex.full_dfa.get()) {
    // A full DFA without word looks must answer exactly, with both scans checked against the line
    // answer and fullDfaIsMatch against the window.
    if (!dfa->word_aware) {
      ASSERT_EQ(fullDfaScan(*dfa, bytes), lines) << where;
      ASSERT_EQ(fullDfaScanOnePass(*dfa, bytes), lines) << where;
      ASSERT_EQ(fullDfaIsMatch(*dfa, bytes), window) << where;
    } else {
      // With word looks an unknown answer is allowed, but a known one must match the NFA, and
      // without Unicode words the answer must always be known.
      const DfaAnswer answer = fullDfaTryMatch(*dfa, bytes);
      if (answer.known) {
        ASSERT_EQ(answer.matched != 0, window) << where;
      }
      if (!dfa->unicode_words) {
        ASSERT_TRUE(answer.known) << where;
      }
    }
  }
  if (regex.lazy_program) {
    LazyDfaCache& cache = *pattern.scratch->lazy_dfa;
    // The lazy cache lives in the pattern's scratch; without word looks both of its runs must
    // always give a known answer.
    if (!regex.lazy_program->word_aware) {
      const DfaAnswer scan = lazyDfaScan(cache, bytes);
      ASSERT_TRUE(scan.known) << where;
      ASSERT_EQ(scan.matched != 0, lines) << where;
      const DfaAnswer one = lazyDfaWindowMatch(cache, bytes);
      ASSERT_TRUE(one.known) << where;
      ASSERT_EQ(one.matched != 0, window) << where;
    } else {
      const DfaAnswer answer = lazyDfaWordWindowMatch(cache, bytes);
      if (answer.known) {
        ASSERT_EQ(answer.matched != 0, window) << where;
      }
      if (!regex.lazy_program->unicode_words) {
        ASSERT_TRUE(answer.known) << where;
      }
    }
  }
}

class DfaAgreement : public ::testing::TestWithParam<bool> {};

TEST_P(DfaAgreement, RandomPatternsMatchAsTheNfaDoes) {
  const bool unicode = GetParam();
  // Each mode has fixed seeds, so a failure repeats with the same patterns and buffers.
  std::mt19937 rng(unicode ? 2718 : 3141);
  PatternMaker maker(unicode ? 77 : 78, unicode);
  int full = 0, lazy = 0;
  const int patterns = static_cast<int>(testing::caseCount(24, 120));
  for (int p = 0; p < patterns; ++p) {
    const std::string text = maker.make(3);
    // Each pattern is compiled twice, the second time without a full DFA, so the lazy program is
    // tested even where a full DFA would be chosen.
    for (bool omit_full : {false, true}) {
      std::unique_ptr<DfaPattern> pattern =
          dfaPattern(text, unicode, omit_full ? withoutFullDfa() : EngineOmissions{}, true);
      // Patterns that fail to compile are skipped.
      if (!pattern) continue;
      full += pattern->regex->full_dfa != nullptr;
      lazy += pattern->regex->lazy_program != nullptr;
      for (int n = 0; n < 20; ++n) {
        const std::string buffer = randomBuffer(rng);
        checkAgainstNfa(*pattern, buffer, text + " on \"" + buffer + "\"");
        // A failed ASSERT only leaves checkAgainstNfa, so the test must check for it and stop
        // here.
        if (HasFatalFailure()) return;
      }
    }
  }
  // Most patterns get both automata, one compile each.
  EXPECT_GT(full, patterns / 2);
  // Full DFAs are counted only from the first compile of each pattern, while lazy programs are
  // counted from both.
  EXPECT_GT(lazy, patterns / 2);
}

INSTANTIATE_TEST_SUITE_P(Modes, DfaAgreement, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Unicode" : "Bytes"; });

// Patterns whose accelerator, dead state or start state matter, on every
// byte value and on lines of '\n' only.
TEST(DfaAgreementCases, FixedPatternsOnEdgeBuffers) {
  const char* const kPatterns[] = {"abc", "a$", "^ab", "^$", "x*", "[^\\n]", "\\bab\\b", "q[0-9]+z", "^a.*b$",
                                   "\\Bb", "(?:z|y)x{2}", "é+", "^"};
  std::string every_byte;
  // every_byte holds the 256 byte values 0 through 255 once each, in order.
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  const std::string buffers[] = {"", "\n", "\n\n\n", "abc", "abc\n", "abc\n\nxyz", "xa", "ax", every_byte,
                                 "zzq12z\nab", "a b\nab", std::string(1000, 'a') + "b"};
  for (const char* text : kPatterns) {
    for (bool unicode : {false, true}) {
      for (bool omit_full : {false, true}) {
        std::unique_ptr<DfaPattern> pattern =
            dfaPattern(text, unicode, omit_full ? withoutFullDfa() : EngineOmissions{});
        // Unlike the random patterns, every fixed pattern must compile in both modes, with and
        // without the full DFA.
        ASSERT_NE(pattern, nullptr);
        for (const std::string& buffer : buffers) {
          // Only the buffer's size is named, since some buffers hold unprintable bytes.
          checkAgainstNfa(*pattern, buffer, std::string(text) + " on a buffer of " + std::to_string(buffer.size()));
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

}  // namespace
}  // namespace sorvik
