// Which automata a pattern gets, and the rules of the lazy cache's budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "match/dfa/full_dfa_scan.h"
#include "match/dfa/lazy_dfa_cache.h"
#include "match/dfa_test_support.h"
#include "match/literals/byte_model.h"

namespace sorvik {
namespace {

struct SelectionCase {
  const char* pattern;
  bool full;
  bool lazy;
  bool reverse;
};

TEST(AutomatonSelection, FullLazyAndReversePrograms) {
  const SelectionCase kCases[] = {
      {"(a|b)*a(a|b){10}", true, false, true},   // 2,048 states
      {"(a|b)*a(a|b){12}", false, true, true},   // 8,192: past the cap
      {"\\Aabc", false, false, false},           // a buffer anchor (in whole-buffer mode)
      {"foo|bar", true, false, false},           // a complete literal set
      {"\\bword\\b", true, false, true},
      {"[a-z]+x\\d", true, false, true},
  };
  for (const SelectionCase& c : kCases) {
    std::unique_ptr<DfaPattern> pattern = dfaPattern(c.pattern, false, {}, false, c.pattern[1] == 'A');
    ASSERT_NE(pattern, nullptr);
    const CompiledRegex& regex = *pattern->regex;
    EXPECT_EQ(regex.full_dfa != nullptr, c.full) << c.pattern;
    EXPECT_EQ(regex.lazy_program != nullptr, c.lazy) << c.pattern;
    EXPECT_EQ(regex.reverse_program != nullptr, c.reverse) << c.pattern;
    EXPECT_EQ(pattern->scratch->lazy_dfa.has_value(), c.lazy) << c.pattern;
  }
}

TEST(AutomatonSelection, WordLooksSplitClassesAndForbidTheAccelerator) {
  std::unique_ptr<DfaPattern> pattern = dfaPattern("\\bword\\b", false, withoutFullDfa());
  ASSERT_NE(pattern, nullptr);
  const LazyDfaProgram& lazy = *pattern->regex->lazy_program;
  EXPECT_TRUE(lazy.word_aware);
  EXPECT_FALSE(lazy.skip_usable);
  for (unsigned b = 0; b < 256; ++b)
    EXPECT_EQ(lazy.classes.class_of[b] == lazy.classes.class_of['x'], isWordByte(b) && b != 'w' && b != 'o' && b != 'r' && b != 'd') << b;
  std::unique_ptr<DfaPattern> full = dfaPattern("\\bword\\b", false, {});
  ASSERT_NE(full->regex->full_dfa, nullptr);
  EXPECT_TRUE(full->regex->full_dfa->word_aware);
  EXPECT_FALSE(full->regex->full_dfa->skip_usable);
}

TEST(AutomatonSelection, EngineOmissionsLeaveEachOut) {
  EngineOmissions omit;
  omit.full_dfa = omit.lazy_dfa = omit.reverse_program = true;
  std::unique_ptr<DfaPattern> pattern = dfaPattern("[a-z]+x\\d", false, omit);
  ASSERT_NE(pattern, nullptr);
  EXPECT_EQ(pattern->regex->full_dfa, nullptr);
  EXPECT_EQ(pattern->regex->lazy_program, nullptr);
  EXPECT_EQ(pattern->regex->reverse_program, nullptr);
}

// The lazy program's accelerator: the bytes that leave the start state.
TEST(AutomatonSelection, LazyProgramSkipsToEscapeBytes) {
  std::unique_ptr<DfaPattern> pattern = dfaPattern("q[0-9]z|Q", false, withoutFullDfa());
  const LazyDfaProgram& lazy = *pattern->regex->lazy_program;
  ASSERT_TRUE(lazy.skip_usable);
  ByteSet expected{};
  addByteRange(expected, 'q', 'q');
  addByteRange(expected, 'Q', 'Q');
  EXPECT_EQ(lazy.skip.set, expected);
  EXPECT_FALSE(dfaPattern("[a-z]x", false, withoutFullDfa())->regex->lazy_program->skip_usable);
}

// The reversed program read backwards matches what the forward one does.
TEST(AutomatonSelection, ReverseProgramMatchesReversedText) {
  const char* const kPatterns[] = {"ab+c", "(a|bc)*d", "x(?:yz|w)?q", "[0-9]{2,3}k"};
  const char* const kTexts[] = {"abbbc", "zabc", "bcbcad", "d", "xq", "xyzq", "xwq", "12k", "1k", "ab", "xyq"};
  for (const char* text : kPatterns) {
    std::unique_ptr<DfaPattern> pattern = dfaPattern(text, false, {});
    ASSERT_NE(pattern->regex->reverse_program, nullptr) << text;
    CompiledRegex reversed;
    reversed.program.instructions = pattern->regex->reverse_program->instructions;
    reversed.program.start = pattern->regex->reverse_program->start;
    auto scratch = makeEngineScratch(reversed);
    ASSERT_TRUE(scratch);
    for (std::string window : kTexts) {
      const bool forward = pattern->nfaWindow(window);
      std::reverse(window.begin(), window.end());
      EXPECT_EQ(nfaRunUnanchored(reversed, **scratch, dfaBytes(window)), forward) << text << " on " << window;
    }
  }
}

LazyDfaCache cacheOf(const LazyDfaProgram& program, std::uint64_t budget) {
  Result<LazyDfaCache> cache = initLazyDfaCache(program, budget, kLazyDfaClearLimit);
  EXPECT_TRUE(cache);
  return std::move(*cache);
}

// A tiny budget keeps every answer: the cache answers right or unknown.
TEST(LazyDfaCacheRules, TinyBudgetNeverAnswersWrong) {
  std::unique_ptr<DfaPattern> pattern = dfaPattern("(a|b)*a(a|b){12}", false, {});
  const LazyDfaProgram& program = *pattern->regex->lazy_program;
  for (std::uint64_t budget : {1, 16, 4096, 20000}) {
    LazyDfaCache cache = cacheOf(program, budget);
    for (const char* text : {"ab", "aabbabababab", "abbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbbba", "\n\n"}) {
      const DfaAnswer answer = lazyDfaScan(cache, dfaBytes(text));
      if (answer.known) {
        EXPECT_EQ(answer.matched != 0, pattern->nfaLines(text)) << budget << " " << text;
      }
    }
  }
}

// States made with few lookups each: the second budget hit gives up.
// Texts of a and b only never match, so a scan walks them whole.
constexpr const char* kNeverOnAB = "(a|b)*a(a|b){12}c";

TEST(LazyDfaCacheRules, FewLookupsPerStateGiveUpAtTheSecondHit) {
  std::unique_ptr<DfaPattern> pattern = dfaPattern(kNeverOnAB, false, {});
  LazyDfaCache cache = cacheOf(*pattern->regex->lazy_program, 0);
  cache.budget = powersetStoreUsage(cache.store) + 4000;
  std::mt19937 rng(5);
  std::string text;
  for (int i = 0; i < 4000; ++i) text.push_back(rng() % 2 ? 'a' : 'b');
  EXPECT_FALSE(lazyDfaScan(cache, dfaBytes(text)).known);
  EXPECT_EQ(cache.budget_hits, 1);
  EXPECT_FALSE(cache.gave_up);
  EXPECT_FALSE(lazyDfaScan(cache, dfaBytes(text)).known);
  EXPECT_TRUE(cache.gave_up);
  EXPECT_EQ(cache.clears, 0);
  // Given up, a run answers at once without touching the store.
  const std::uint64_t lookups = cache.lookups_since_clear;
  EXPECT_FALSE(lazyDfaScan(cache, dfaBytes("a")).known);
  EXPECT_FALSE(lazyDfaWindowMatch(cache, dfaBytes("a")).known);
  EXPECT_EQ(cache.lookups_since_clear, lookups);
}

// States looked up often enough earn a clear, twice; then the cache gives up.
TEST(LazyDfaCacheRules, EnoughLookupsClearTwiceThenGiveUp) {
  std::unique_ptr<DfaPattern> pattern = dfaPattern(kNeverOnAB, false, {});
  LazyDfaCache cache = cacheOf(*pattern->regex->lazy_program, 0);
  cache.budget = powersetStoreUsage(cache.store) + 20000;
  std::string warm(20000, 'b');  // one state, looked up over and over
  std::mt19937 rng(9);
  std::string fresh;
  for (int i = 0; i < 20000; ++i) fresh.push_back(rng() % 2 ? 'a' : 'b');
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(lazyDfaScan(cache, dfaBytes(warm)).known);
    for (int i = 0; i < 200 && !cache.clear_requested && !cache.gave_up; ++i) lazyDfaScan(cache, dfaBytes(warm));
    std::string probe = warm + fresh;
    EXPECT_FALSE(lazyDfaScan(cache, dfaBytes(probe)).known) << round;
    if (round < 2) {
      EXPECT_TRUE(cache.clear_requested) << round;
      EXPECT_TRUE(applyLazyDfaClear(cache));
      EXPECT_EQ(cache.clears, round + 1);
    }
  }
  EXPECT_TRUE(cache.gave_up);
  EXPECT_EQ(cache.clears, 2);
}

TEST(LazyDfaCacheRules, BudgetOfAProgram) {
  EXPECT_EQ(lazyDfaBudget(10), std::uint64_t{1} << 20);
  EXPECT_EQ(lazyDfaBudget(32768), std::uint64_t{2} << 20);
  EXPECT_EQ(lazyDfaBudget(1u << 20), std::uint64_t{4} << 20);
}

}  // namespace
}  // namespace sorvik

namespace sorvik {
namespace {

// Each cap ends the exploration with its own reason, and the compile then
// keeps the lazy program; the work cap bounds programs whose closures are
// few but each huge.
TEST(FullDfaExploration, EachCapGivesUpWithItsReason) {
  std::unique_ptr<DfaPattern> pattern = dfaPattern("(a|b)*a(a|b){10}", false, {});
  ExplorationInput input;
  input.instructions = pattern->regex->program.instructions;
  input.start_instruction = pattern->regex->program.start;
  input.classes = computeByteClasses(input.instructions, false);
  struct CapCase {
    ExplorationLimits limits;
    ExplorationOutcome outcome;
  };
  ExplorationLimits states, closures, lifted, work;
  states.max_states = 2000;
  closures.max_closures = 1000;
  lifted = closures;
  lifted.lift_closure_cap = true;
  work.max_work = 100000;
  const CapCase kCases[] = {{ExplorationLimits{}, ExplorationOutcome::Built},
                            {states, ExplorationOutcome::TooManyStates},
                            {closures, ExplorationOutcome::TooMuchWork},
                            {lifted, ExplorationOutcome::Built},
                            {work, ExplorationOutcome::TooMuchWork}};
  for (const CapCase& c : kCases) {
    Result<ExploredDfa> explored = exploreFullDfa(input, c.limits, byteFrequency);
    ASSERT_TRUE(explored);
    EXPECT_EQ(explored->outcome, c.outcome);
    EXPECT_EQ(explored->dfa.has_value(), c.outcome == ExplorationOutcome::Built);
  }
}

// Programs just under the instruction cap: every successor costs words
// in the thousands, so the exploration gives up within its work cap (one
// closure over) and the keys of the states it made stay within 16 MiB.
TEST(FullDfaExploration, ProgramsAtTheInstructionCapStopWithinTheWorkCap) {
  struct CapCase {
    const char* pattern;
    bool unicode;
  };
  const CapCase kCases[] = {{"[aA]{1000}{262}", false},
                            {"((0}){1000}){87}", false},
                            {"(\\b[aA][bB][cC]){1000}{65}", true},
                            {"\\w{145}", true}};
  for (const CapCase& c : kCases) {
    std::unique_ptr<DfaPattern> pattern = dfaPattern(c.pattern, c.unicode, withoutFullDfa());
    ASSERT_NE(pattern, nullptr) << c.pattern;
    const NfaProgram& program = pattern->regex->program;
    ASSERT_GT(program.size(), kMaxProgramInstructions / 2) << c.pattern;
    ExplorationInput input;
    input.instructions = program.instructions;
    input.start_instruction = program.start;
    input.classes = computeByteClasses(input.instructions, false);
    input.has_look = std::any_of(input.instructions.begin(), input.instructions.end(),
                                 [](const NfaInstruction& in) { return in.kind() == InstructionKind::Look; });
    if (input.has_look) input.classes = splitWordBytes(input.classes);
    input.unicode = c.unicode;
    const ExplorationLimits limits;
    Result<ExploredDfa> explored = exploreFullDfa(input, limits, byteFrequency);
    ASSERT_TRUE(explored) << c.pattern;
    EXPECT_EQ(explored->outcome, ExplorationOutcome::TooMuchWork) << c.pattern;
    const std::uint64_t one_closure = 16 * program.size();
    EXPECT_LE(explored->work, limits.max_work + one_closure) << c.pattern;
    const std::uint64_t key_bytes = std::uint64_t{explored->states} * (program.size() / 64 + 2) * 8;
    EXPECT_LE(key_bytes, std::uint64_t{16} << 20) << c.pattern;
  }
}

// One line of 16 MiB: both DFAs see it whole, from its first byte to its
// line end, with no allocation beyond the cache's budget.
TEST(DfaScans, SixteenMebibyteLine) {
  std::string line = "kq" + std::string(16u << 20, 'k') + "z";
  for (bool omit_full : {false, true}) {
    std::unique_ptr<DfaPattern> pattern = dfaPattern("^kq[a-y]*z$|[a-y]q[0-9]#", false,
                                                     omit_full ? withoutFullDfa() : EngineOmissions{});
    const CompiledRegex& regex = *pattern->regex;
    for (bool complete : {true, false}) {
      const std::string text = complete ? line : line.substr(0, line.size() - 1);
      if (regex.full_dfa) {
        EXPECT_EQ(fullDfaScan(*regex.full_dfa, dfaBytes(text)), complete);
        EXPECT_EQ(fullDfaIsMatch(*regex.full_dfa, dfaBytes(text)), complete);
      } else {
        const DfaAnswer answer = lazyDfaScan(*pattern->scratch->lazy_dfa, dfaBytes(text));
        EXPECT_TRUE(answer.known);
        EXPECT_EQ(answer.matched != 0, complete);
        EXPECT_LE(powersetStoreUsage(pattern->scratch->lazy_dfa->store), pattern->scratch->lazy_dfa->budget);
      }
    }
  }
}

}  // namespace
}  // namespace sorvik
