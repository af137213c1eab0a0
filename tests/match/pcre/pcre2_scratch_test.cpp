/*
 * These tests cover the PCRE2 match scratch. They check how Pcre2Limits become the values the
 * scratch passes to PCRE2, and that negative returns other than no-match are counted by
 * matchErrors. They also check that the JIT stack holds deep matches and that an empty subject is
 * matched. Each test compiles with compilePcre2Pattern, builds a scratch from the pattern and
 * limits with makePcre2Scratch, then calls runPcre2Match with a subject and a start offset.
 */
#include "match/pcre/pcre2_scratch.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <gtest/gtest.h>

#include <string>

namespace sorvik {
namespace {

TEST(Pcre2Scratch, LimitValues) {
  struct Case {
    Pcre2Limits limits;
    std::uint32_t match_limit;
    std::uint32_t depth_limit;
    std::optional<std::uint32_t> heap_kib;
  };
  // With nothing set, the defaults are a match limit of 10,000,000, a depth limit of 10,000 and no
  // heap limit. Heap bytes become KiB rounded down (1 << 20 gives 1024, 1023 gives 0). Any value
  // above 32 bits is clamped to 0xFFFFFFFF, as the rows with all-ones bytes and with a match limit
  // of 0x100000000 show.
  const Case cases[] = {
      {{}, 10'000'000, 10'000, std::nullopt},
      {{.heap_limit_bytes = 1 << 20, .heap_limit_set = 1}, 10'000'000, 10'000, 1024},
      {{.heap_limit_bytes = 1023, .heap_limit_set = 1}, 10'000'000, 10'000, 0},
      {{.heap_limit_bytes = ~std::uint64_t{0}, .heap_limit_set = 1}, 10'000'000, 10'000, 0xFFFFFFFF},
      {{.match_limit = 0x100000000, .match_limit_set = 1}, 0xFFFFFFFF, 10'000, std::nullopt},
      {{.match_limit = 5, .match_limit_set = 1, .depth_limit = 7, .depth_limit_set = 1}, 5, 7,
       std::nullopt},
      // A value without its flag is not configured.
      {{.match_limit = 5, .depth_limit = 7}, 10'000'000, 10'000, std::nullopt},
  };
  for (const Case& c : cases) {
    Pcre2LimitValues values = pcre2LimitValues(c.limits);
    EXPECT_EQ(values.match_limit, c.match_limit);
    EXPECT_EQ(values.depth_limit, c.depth_limit);
    EXPECT_EQ(values.heap_limit_kib, c.heap_kib);
  }
}

TEST(Pcre2Scratch, LimitErrorsAreCountedNotSilent) {
  // Nested quantifiers on a subject that almost matches: exponential work.
  auto pattern = compilePcre2Pattern("^(a+)+$", {});
  ASSERT_TRUE(pattern);
  std::string subject = std::string(40, 'a') + "b";

  Pcre2Limits tight;
  tight.match_limit = 1000;
  tight.match_limit_set = 1;
  auto scratch = makePcre2Scratch(*pattern, tight);
  ASSERT_TRUE(scratch);
  EXPECT_EQ(scratch->limits().match_limit, 1000u);
  // The PCRE2 return code is passed through unchanged, so the caller can tell a hit limit apart
  // from a plain no-match.
  EXPECT_EQ(runPcre2Match(*scratch, *pattern, subject, 0), PCRE2_ERROR_MATCHLIMIT);
  EXPECT_EQ(scratch->matchErrors(), 1u);

  // A plain no-match and a match leave the count alone.
  EXPECT_EQ(runPcre2Match(*scratch, *pattern, "b", 0), PCRE2_ERROR_NOMATCH);
  EXPECT_GE(runPcre2Match(*scratch, *pattern, "aaa", 0), 0);
  EXPECT_EQ(scratch->matchErrors(), 1u);
  // A start past the subject is an error of its own.
  EXPECT_LT(runPcre2Match(*scratch, *pattern, "aaa", 4), 0);
  EXPECT_EQ(scratch->matchErrors(), 2u);
}

TEST(Pcre2Scratch, JitStackGrowsForDeepMatches) {
  auto pattern = compilePcre2Pattern("(a|b)*c", {});
  ASSERT_TRUE(pattern);
  auto scratch = makePcre2Scratch(*pattern, Pcre2Limits{});
  ASSERT_TRUE(scratch);
  // The scratch has a JIT stack exactly when the pattern was JIT-compiled.
  EXPECT_EQ(scratch->hasJitStack(), pattern->jitReady());
  // Past what PCRE2's own 32 KiB JIT stack holds.
  std::string subject(100000, 'a');
  subject += 'c';
  // The group repeats once for each of the 100,000 'a' bytes before the 'c' completes the match.
  EXPECT_GE(runPcre2Match(*scratch, *pattern, subject, 0), 0);
  EXPECT_EQ(scratch->matchErrors(), 0u);
}

TEST(Pcre2Scratch, EmptySubject) {
  auto pattern = compilePcre2Pattern("x*", {});
  ASSERT_TRUE(pattern);
  auto scratch = makePcre2Scratch(*pattern, Pcre2Limits{});
  ASSERT_TRUE(scratch);
  // A default string_view has length 0, and x* matches it with an empty match at offset 0.
  EXPECT_GE(runPcre2Match(*scratch, *pattern, std::string_view(), 0), 0);
  EXPECT_EQ(scratch->matchErrors(), 0u);
}

}  // namespace
}  // namespace sorvik
