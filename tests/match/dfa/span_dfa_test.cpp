// The span DFA and the class-run engine in the span search and the
// drivers: every span they give is the one the start-offset NFA gives
// with both engines left out of the compile.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "regex/pattern_sampling.h"
#include "match/compile_regex.h"
#include "match/dfa/span_dfa.h"
#include "match/driver_test_support.h"
#include "match/drivers/match_drivers.h"
#include "match/drivers/pattern_scratch.h"
#include "match/drivers/pattern_test.h"
#include "match/drivers/span_search.h"
#include "match/nfa/engine_scratch.h"
#include "support/test_scale.h"

namespace sorvik {
namespace {

// A regex with its span scratch.
struct SpanRegex {
  std::unique_ptr<CompiledRegex> regex;
  std::unique_ptr<EngineScratch> scratch;

  // Searches from `from` to the end of the buffer, so the window limit is always the buffer size.
  // planSearch picks the engine that the compiled regex carries.
  MatchRange next(std::string_view buffer, std::uint64_t from) {
    return planSearch(*regex, *scratch, {textBytes(buffer), from, buffer.size()});
  }
};

// Returns null without recording a failure when the pattern does not compile, so random patterns
// that fail are just skipped by the caller. A missing scratch for a pattern that did compile is
// recorded as a failure.
std::unique_ptr<SpanRegex> spanRegex(std::string_view text, bool unicode, const EngineOmissions& omit) {
  RegexFlags flags;
  flags.unicode = unicode;
  Result<std::unique_ptr<CompiledRegex>> regex = compileRegex(text, flags, omit);
  if (!regex) return nullptr;
  auto out = std::make_unique<SpanRegex>();
  out->regex = std::move(*regex);
  Result<std::unique_ptr<EngineScratch>> scratch = makeSpanEngineScratch(*out->regex);
  EXPECT_TRUE(static_cast<bool>(scratch)) << text;
  if (!scratch) return nullptr;
  out->scratch = std::move(*scratch);
  return out;
}

// Prints start and end only when something was found, so two "not found" answers compare equal
// whatever offsets they carry. Callers filter out found == 2 first.
std::string spanText(const MatchRange& range) {
  if (range.found == 0) return "none";
  return "[" + std::to_string(range.start) + ", " + std::to_string(range.end) + ")";
}

// Word bytes, spaces, newlines, a valid two-byte letter and broken UTF-8.
std::string randomBuffer(std::mt19937& rng) {
  // Multi-byte pieces join with lone bytes and with each other, so a buffer can hold valid letters
  // and broken sequences side by side.
  static const char* const kPieces[] = {"a", "b", "c", "x", "ab", "1", "_", " ", "-", "\n", "é", "\xC3", "\xFF", "ω"};
  std::string out;
  // Zero pieces is allowed, so empty buffers are tested too. The index below spans all 14 pieces.
  const int pieces = std::uniform_int_distribution<int>(0, 14)(rng);
  for (int i = 0; i < pieces; ++i) out += kPieces[std::uniform_int_distribution<int>(0, 13)(rng)];
  return out;
}

// Each pattern runs in both modes against a compile without the span engines, from every start
// offset. The span DFA records are then searched directly: the scratch's own record and a fresh
// one with a small budget.
TEST(SpanDfa, SpansEqualTheStartOffsetNfaFromEveryOffset) {
  const std::uint32_t pattern_count = static_cast<std::uint32_t>(testing::caseCount(25, 400));
  int with_program = 0;
  int answered = 0;
  int gave_up = 0;
  std::mt19937 rng(5);
  for (bool unicode : {false, true}) {
    for (std::uint32_t seed = 1; seed <= pattern_count; ++seed) {
      // Adding `unicode` gives the two modes different pattern seeds.
      const std::string text = PatternMaker(seed * 31 + unicode, unicode).make(3);
      auto ours = spanRegex(text, unicode, {});
      auto nfa = spanRegex(text, unicode, withoutSpanEngines());
      if (!ours || !nfa) continue;
      // The reference compile must carry no span DFA, or both sides would run the same engine.
      ASSERT_EQ(nfa->regex->span_dfa, nullptr);
      with_program += ours->regex->span_dfa != nullptr;
      // A fresh record with a budget of a few states gives up part way.
      std::optional<SpanDfaRecord> tiny;
      if (ours->regex->span_dfa) {
        // Replaces the scratch's record with a fresh one built from this pattern's span DFA.
        ours->scratch->span_dfa.emplace(*ours->regex->span_dfa);
        tiny.emplace(*ours->regex->span_dfa);
        tiny->budget = 600;
      }
      for (int b = 0; b < 8; ++b) {
        const std::string buffer = randomBuffer(rng);
        // `from` includes buffer.size(), so an empty match at the very end is checked too.
        for (std::uint64_t from = 0; from <= buffer.size(); ++from) {
          const MatchRange expected = nfa->next(buffer, from);
          const std::string where = "/" + text + "/ on \"" + buffer + "\" from " + std::to_string(from);
          ASSERT_EQ(spanText(ours->next(buffer, from)), spanText(expected)) << where;
          if (!tiny) continue;
          for (SpanDfaRecord* record : {&*ours->scratch->span_dfa, &*tiny}) {
            // No skip accelerator is passed, so these searches walk every byte.
            const SpanDfaAnswer answer = spanDfaSearch(*record, textBytes(buffer), from, buffer.size(), nullptr);
            // found == 2 means the record gave no answer, for example after running out of budget.
            // Only definite answers are compared with the NFA.
            if (answer.found == 2) continue;
            // Only answers from the full-budget record are counted, so the count measures how
            // often the span DFA answers by itself.
            answered += record != &*tiny;
            ASSERT_EQ(spanText({answer.start, answer.end, answer.found}), spanText(expected)) << where;
          }
        }
      }
      // Counts at most once per pattern whether the small record's forward part gave up.
      gave_up += tiny && tiny->forward && tiny->forward->gave_up;
    }
  }
  // These floors keep the test from passing on coverage alone. At least a quarter of the compiles
  // need a span DFA, and at least a quarter of those must see the small record give up.
  EXPECT_GT(with_program, static_cast<int>(pattern_count / 4));
  EXPECT_GT(answered, static_cast<int>(pattern_count * 50));
  EXPECT_GT(gave_up, with_program / 4);
}

TEST(SpanDfa, SpansWithinAWindowLimit) {
  // Mixes word boundaries with a plain branch, so a window end can cut a match or change what \b
  // sees at the edge.
  auto ours = spanRegex("\\bab+\\b|x\\d", false, {});
  auto nfa = spanRegex("\\bab+\\b|x\\d", false, withoutSpanEngines());
  ASSERT_TRUE(ours && nfa && ours->regex->span_dfa);
  const std::string buffer = "zz abbb x1 ab x";
  // Every pair with from ≤ limit is tried, so no span may run past the limit or depend on bytes
  // after it.
  for (std::uint64_t limit = 0; limit <= buffer.size(); ++limit)
    for (std::uint64_t from = 0; from <= limit; ++from)
      EXPECT_EQ(spanText(planSearch(*ours->regex, *ours->scratch, {textBytes(buffer), from, limit})),
                spanText(planSearch(*nfa->regex, *nfa->scratch, {textBytes(buffer), from, limit})))
          << from << " " << limit;
}

// Skipping to first bytes jumps over the empty matches of a start state
// that accepts, so such a cache never skips.
TEST(SpanDfa, SkipsOnlyWhenNoStartStateAccepts) {
  struct Case {
    const char* pattern;
    const char* buffer;
    const char* skip_bytes;
    bool skips;
    std::uint64_t start, end;
  };
  // The first two patterns accept the empty string, so their start state accepts and the span is
  // [0, 0) even though a skip byte exists later. In "xx @ @ab", the '@' at 3 is followed by a
  // space, so "@[a-z]+" first matches at [5, 8). In "ab ab@", the first "ab" is followed by a
  // space, so the match starts at 3.
  const Case cases[] = {
      {"a*", "bba", "a", false, 0, 0},
      {"(?:@\\w)?", "  @x", "@", false, 0, 0},
      {"@[a-z]+", "xx @ @ab", "@", true, 5, 8},
      {"[a-z]+@", "ab ab@", "abcdefghijklmnopqrstuvwxyz", true, 3, 6},
  };
  for (const Case& c : cases) {
    auto ours = spanRegex(c.pattern, false, {});
    ASSERT_TRUE(ours && ours->regex->span_dfa) << c.pattern;
    ByteSet set{};
    for (const char* p = c.skip_bytes; *p != 0; ++p) addByteRange(set, *p, *p);
    const SkipAccelerator skip = makeSkipAccelerator(set);
    // A fresh record for each case, so skip_unusable reflects only this one search.
    SpanDfaRecord record(*ours->regex->span_dfa);
    const SpanDfaAnswer answer = spanDfaSearch(record, textBytes(c.buffer), 0, std::string_view(c.buffer).size(), &skip);
    EXPECT_EQ(spanText({answer.start, answer.end, answer.found}), spanText({c.start, c.end, 1})) << c.pattern;
    EXPECT_EQ(record.forward->skip_unusable, !c.skips) << c.pattern;
  }
}

TEST(SpanDfa, InvalidUtf8BesideAWordLookAnswersUnknown) {
  auto ours = spanRegex("\\bx", true, {});
  ASSERT_TRUE(ours && ours->regex->span_dfa);
  SpanDfaRecord record(*ours->regex->span_dfa);
  const std::string buffer = "\xFFx x";
  // The lone 0xFF byte sits right before the 'x' the \b looks at, so the span DFA declines to
  // answer. The planned search below still finds [1, 2).
  EXPECT_EQ(spanDfaSearch(record, textBytes(buffer), 0, buffer.size(), nullptr).found, 2);
  EXPECT_EQ(spanText(ours->next(buffer, 0)), "[1, 2)");
}

// Class-run patterns through the drivers and the span search, with the
// class as written holding '\n' or not.
TEST(ClassRunInTheDrivers, SpansAndAnswers) {
  struct Case {
    const char* pattern;
    const char* options;
    const char* buffer;
    bool lines, whole;
    const char* span;
  };
  // Greedy {3,5} on "abcdefg" stops at five bytes, [0, 5), and the lazy form stops at three, [0,
  // 3). For "é\xFFéé ab", each é takes two bytes, so "éé" covers [3, 7). That is only two word
  // characters, as is "ab", so \w{3,} finds nothing. "[^x]{4}" on "ab\ncd" finds nothing, so that
  // class does not cross '\n', while "[a-d\n]{4}" does.
  const Case cases[] = {
      {"[a-z]+", "", "1abc2", true, true, "[1, 4)"},
      {"[a-z]{3,5}", "", "abcdefg", true, true, "[0, 5)"},
      {"[a-z]{3,5}?", "", "abcdefg", true, true, "[0, 3)"},
      {"\\s{3}", "u", "a\n\n\nb", false, true, "[1, 4)"},
      {"\\s{3}", "u", "a \n  b", false, true, "[1, 4)"},
      {"\\s{3}", "u", "a\n b", false, false, "none"},
      {"[a-d\\n]{4}", "", "ab\ncd", false, true, "[0, 4)"},
      {"[^x]{4}", "", "ab\ncd", false, false, "none"},
      {"\\w{3,}", "u", "é\xFFéé ab", false, false, "none"},
      {"\\w{2,}", "u", "é\xFFéé ab", true, true, "[3, 7)"},
  };
  for (const Case& c : cases) {
    auto ours = driverPattern(c.pattern, c.options);
    ASSERT_TRUE(ours) << c.pattern;
    // Every case must compile to a class-run engine, or the rows would test a different engine.
    EXPECT_TRUE(ours->pattern.regex->class_run.present) << c.pattern;
    EXPECT_EQ(ours->lines(c.buffer), c.lines) << c.pattern << " on " << c.buffer;
    EXPECT_EQ(ours->whole(c.buffer), c.whole) << c.pattern << " on " << c.buffer;
    EXPECT_EQ(spanText(ours->next(c.buffer, 0)), c.span) << c.pattern << " on " << c.buffer;
    EngineScratch& scratch = *ours->search.engine;
    // matchWindow on the search's engine scratch must give the same answer as isMatch.
    EXPECT_EQ(matchWindow(*ours->pattern.regex, scratch, textBytes(c.buffer)), c.whole) << c.pattern;
  }
}

TEST(ClassRunInTheDrivers, NoRecordWhereLineAnchorsHoldInsideAWindow) {
  RegexFlags flags;
  flags.multi_line = 1;
  // With multi_line set, even a bare class run gets neither the class-run engine nor a span DFA.
  Result<std::unique_ptr<CompiledRegex>> regex = compileRegex("[a-z]+", flags);
  ASSERT_TRUE(regex);
  EXPECT_FALSE((*regex)->class_run.present);
  EXPECT_EQ((*regex)->span_dfa, nullptr);
}

// A pattern compiled as the pattern set compiles it, but with engines
// left out.
struct OmittedPattern {
  std::string text;
  CompiledPattern pattern;
  PatternScratch scratch;
  SearchScratch search;
};

// Compiles through compileRegex rather than compilePattern, so the omissions reach the regex, and
// sets the word flag on both the flags and the pattern. Returns null without recording a failure
// on any compile or scratch error.
std::unique_ptr<OmittedPattern> omittedPattern(std::string_view text, bool word, bool unicode,
                                               const EngineOmissions& omit) {
  auto out = std::make_unique<OmittedPattern>();
  out->text = std::string(text);
  RegexFlags flags;
  flags.unicode = unicode;
  flags.word = word;
  Result<std::unique_ptr<CompiledRegex>> regex = compileRegex(out->text, flags, omit);
  if (!regex) return nullptr;
  out->pattern.regex = std::move(*regex);
  out->pattern.compiled = 1;
  out->pattern.spec_text = out->text;
  out->pattern.word = word;
  out->pattern.unicode = unicode;
  Result<PatternScratch> scratch = makePatternScratch(out->pattern);
  Result<SearchScratch> search = makeSearchScratch(out->pattern);
  if (!scratch || !search) return nullptr;
  out->scratch = std::move(*scratch);
  out->search = std::move(*search);
  return out;
}

TEST(SpanEngines, LeavingThemOutChangesNoResult) {
  const std::vector<std::string> atoms = {"a", "b", "[a-c]", ".", "\\w", "\\d", "x", "-", " ", "[a-z]", "\\s"};
  std::mt19937 rng(17);
  int matched = 0;
  const std::uint32_t patterns = static_cast<std::uint32_t>(testing::caseCount(20, 300));
  for (std::uint32_t seed = 1; seed <= patterns; ++seed) {
    // Every third pattern a bare class run.
    const std::string text = seed % 3 == 0 ? atoms[seed % atoms.size()] + "{2,}" : PatternMaker(seed, atoms).make(3);
    for (bool word : {false, true}) {
      // Even seeds compile in Unicode mode, odd seeds in byte mode.
      const bool unicode = seed % 2 == 0;
      auto ours = omittedPattern(text, word, unicode, {});
      auto plain = omittedPattern(text, word, unicode, withoutSpanEngines());
      if (!ours || !plain) continue;
      for (int b = 0; b < 6; ++b) {
        const std::string buffer = randomBuffer(rng);
        const auto bytes = textBytes(buffer);
        const std::string where = "/" + text + "/" + (word ? " -w" : "") + " on \"" + buffer + "\"";
        const bool test = testPattern(ours->pattern, bytes, ours->scratch);
        matched += test;
        EXPECT_EQ(test, testPattern(plain->pattern, bytes, plain->scratch)) << where;
        // Every start offset up to and including the end is compared, as in the span DFA test
        // above.
        for (std::uint64_t from = 0; from <= buffer.size(); ++from)
          ASSERT_EQ(spanText(findNextMatch(ours->pattern, ours->search, bytes, from)),
                    spanText(findNextMatch(plain->pattern, plain->search, bytes, from)))
              << where << " from " << from;
      }
    }
  }
  // Twelve buffers run per pattern (two word modes, six buffers each). This floor asks for more
  // than five matches per three patterns, so the comparisons are not mostly between two "no match"
  // answers.
  EXPECT_GT(matched, static_cast<int>(patterns * 5 / 3));
}

}  // namespace
}  // namespace sorvik
