// The span DFA and the class-run engine on the inputs that break engines:
// huge runs, matches touching both buffer ends, and a span DFA whose
// states outgrow the largest cache. Their spans are the NFA's.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "match/compile_regex.h"
#include "match/dfa/span_dfa.h"
#include "match/driver_test_support.h"
#include "match/drivers/match_drivers.h"
#include "match/drivers/span_search.h"
#include "match/nfa/engine_scratch.h"
#include "support/allocation_counter.h"

namespace sorvik {
namespace {

// Unlike the other files, this form puts a space after the comma, e.g. "[0, 3)", as the cases
// below expect.
std::string spanText(const MatchRange& range) {
  if (range.found == 0) return "none";
  return "[" + std::to_string(range.start) + ", " + std::to_string(range.end) + ")";
}

// Walks the successive spans from offset 0, stepping one byte past an empty match, and joins them;
// it gives "none" when there are none.
std::string allSpans(DriverPattern& p, const std::string& buffer) {
  std::string out;
  for (MatchRange r = p.next(buffer, 0); r.found; r = p.next(buffer, r.end > r.start ? r.end : r.start + 1))
    out += spanText(r);
  return out.empty() ? "none" : out;
}

TEST(ClassRunBadInputs, SixteenMebibytesOfOneMember) {
  const std::string buffer(16u << 20, 'q');
  const std::uint64_t size = buffer.size();
  struct Case {
    const char* pattern;
    std::uint64_t from;
    MatchRange span;
  };
  // {0, 0, 0} means not found. From size - 999 only 999 bytes remain, fewer than {1000,} needs.
  // The fixed "{1000}" stops after 1000 bytes instead of running to the end.
  const Case cases[] = {
      {"[a-z]+", 0, {0, size, 1}},
      {"[a-z]+", size - 1, {size - 1, size, 1}},
      {"[a-z]+", size, {0, 0, 0}},
      {"[a-z]{1000,}", 0, {0, size, 1}},
      {"[a-z]{1000,}", size - 1000, {size - 1000, size, 1}},
      {"[a-z]{1000,}", size - 999, {0, 0, 0}},
      {"[a-z]{1000}", 0, {0, 1000, 1}},
      {"[a-z]{1000}", size - 1000, {size - 1000, size, 1}},
  };
  for (const Case& c : cases) {
    auto p = driverPattern(c.pattern);
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->pattern.regex->class_run.present) << c.pattern;
    (void)p->next("q", 0);  // makes the lazily built scratch parts
    MatchRange found;
    bool window = false;
    {
      testing::AllocationCounter counter;
      found = p->next(buffer, c.from);
      window = matchWindow(*p->pattern.regex, *p->search.engine, textBytes(buffer));
      EXPECT_EQ(counter.count(), 0u) << c.pattern;
    }
    EXPECT_EQ(spanText(found), spanText(c.span)) << c.pattern << " from " << c.from;
    EXPECT_TRUE(window) << c.pattern;
  }
}

// Matches that begin at the first byte and end at the last, where the
// buffer-start and buffer-end contexts and the final block of a scan meet.
TEST(SpanEnginesBadInputs, SpansAtBothBufferEnds) {
  struct Case {
    const char* pattern;
    bool class_run;  // else the span DFA
    std::string buffer;
    const char* spans;
  };
  const Case cases[] = {
      {"[a-z]{3,}", true, "abc--def", "[0, 3)[5, 8)"},
      {"[a-z]{3,}", true, "abcdefgh", "[0, 8)"},
      {"[a-z]{2}", true, "ab-" + std::string(125, '-') + "yz", "[0, 2)[128, 130)"},
      {"[a-z]{3,}", true, "ab-cd", "none"},
      {"x[a-c]+y", false, "xay--xby", "[0, 3)[5, 8)"},
      {"x[a-c]+y", false, "xab" + std::string(200, 'c') + "y", "[0, 204)"},
      {"^ab|cd$", false, "ab-ab-cd-cd", "[0, 2)[9, 11)"},
      {"a+$", false, "aa\naa", "[3, 5)"},
      {"(?:ab)*c", false, "abababc", "[0, 7)"},
  };
  for (const Case& c : cases) {
    auto ours = driverPattern(c.pattern);
    // The same pattern without the span engines gives the reference spans.
    auto nfa = driverPattern(c.pattern, "", withoutSpanEngines());
    ASSERT_TRUE(ours && nfa);
    const CompiledRegex& regex = *ours->pattern.regex;
    EXPECT_TRUE(c.class_run ? regex.class_run.present : regex.span_dfa != nullptr) << c.pattern;
    EXPECT_EQ(allSpans(*ours, c.buffer), c.spans) << c.pattern << " on " << c.buffer;
    EXPECT_EQ(allSpans(*nfa, c.buffer), c.spans) << c.pattern << " on " << c.buffer;
    EXPECT_EQ(matchWindow(regex, *ours->search.engine, textBytes(c.buffer)), std::string(c.spans) != "none");
  }
}

// 2^15 states: far more than fit in the largest cache, so it fills and
// gives up part way, and the search goes on in the NFA without allocating.
TEST(SpanEnginesBadInputs, CacheAtItsFullBudgetGivesTheNfaSpans) {
  // The 'a' fifteenth from the end must be remembered across the last 15 bytes, which gives 2^15
  // DFA states.
  const char* const pattern = "(a|b)*a(a|b){14}";
  auto ours = driverPattern(pattern);
  auto nfa = driverPattern(pattern, "", withoutSpanEngines());
  ASSERT_TRUE(ours && nfa);
  const CompiledRegex& regex = *ours->pattern.regex;
  ASSERT_NE(regex.span_dfa, nullptr);

  std::mt19937 rng(29);
  std::string buffer;
  for (int i = 0; i < (1 << 20); ++i) {
    const std::uint32_t r = rng() % 64;
    // Bytes are about 1/64 'c' and 1/64 '\n', and otherwise an even split between 'a' and 'b'.
    buffer += r == 0 ? 'c' : r == 1 ? '\n' : (r & 1) != 0 ? 'a' : 'b';
  }

  const std::uint64_t full = spanDfaBudget(0xFFFF, 32);
  ASSERT_EQ(full, 2u << 20);
  EngineScratch& scratch = *ours->search.engine;
  // The cache is installed with the full budget and prepared before the search; the forward cache
  // must exist and must not yet have given up.
  scratch.span_dfa.emplace(*regex.span_dfa);
  scratch.span_dfa->budget = full;
  prepareSpanDfa(*scratch.span_dfa);
  ASSERT_TRUE(scratch.span_dfa->forward && !scratch.span_dfa->forward->gave_up);

  std::vector<MatchRange> spans;
  // Reserving keeps push_back from allocating inside the counted block.
  spans.reserve(1 << 17);
  std::uint64_t answered = 0;
  {
    testing::AllocationCounter counter;
    for (std::uint64_t from = 0; from <= buffer.size();) {
      const MatchRange r = ours->next(buffer, from);
      if (!r.found) break;
      spans.push_back(r);
      from = r.end > r.start ? r.end : r.start + 1;
      // Counts the spans found while the cache was still working, which shows the DFA answered
      // some spans before the NFA took over.
      answered += !scratch.span_dfa->forward->gave_up;
    }
    EXPECT_EQ(counter.count(), 0u);
  }
  const SpanDfaCache& cache = *scratch.span_dfa->forward;
  EXPECT_TRUE(cache.gave_up);
  EXPECT_LE(cache.used, full);
  EXPECT_GT(cache.used, full / 2);
  EXPECT_GT(answered, 0u);

  // The spans are replayed from the same offsets against the NFA-only pattern, and after the last
  // one the NFA must find nothing more.
  std::uint64_t from = 0;
  for (const MatchRange& r : spans) {
    const MatchRange expected = nfa->next(buffer, from);
    ASSERT_EQ(spanText(r), spanText(expected)) << "from " << from;
    from = r.end > r.start ? r.end : r.start + 1;
  }
  EXPECT_EQ(spanText(nfa->next(buffer, from)), "none");
  EXPECT_GT(spans.size(), 100u);
}

}  // namespace
}  // namespace sorvik
