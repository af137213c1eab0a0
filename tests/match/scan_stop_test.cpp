// The engines' look at the host's stop inside one long line. A stop whose
// signal was reached before the scan began is read only once its stride of
// work is charged, so an engine that answers "no match, stopped" on a line
// that matches at its end was cut in the middle of the line; a stop whose
// signal is never reached changes no answer and no span.
#include "match/scan_stop.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "match/compile_pattern.h"
#include "match/dfa/full_dfa_scan.h"
#include "match/dfa/lazy_dfa_cache.h"
#include "match/dfa/span_dfa.h"
#include "match/drivers/pattern_scratch.h"
#include "match/drivers/pattern_test.h"
#include "match/drivers/search_scratch.h"
#include "match/drivers/span_search.h"
#include "match/drivers/word_confirm.h"
#include "match/literals/literal_finders.h"
#include "match/literals/literal_plan.h"
#include "match/literals/literal_set_scan.h"
#include "match/literals/windowed_find.h"
#include "match/nfa/nfa_simulation.h"
#include "support/literal_texts.h"

namespace sorvik {
namespace {

using Bytes = std::span<const std::uint8_t>;
using testing::LiteralTexts;

Bytes bytesOf(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

// Longer than a finder's window and many strides of the automata.
constexpr std::size_t kLineBytes = std::size_t{1} << 20;

// A signal reached before any scan starts, and one never reached.
struct Signals {
  unsigned char set = 1;
  unsigned char clear = 0;
  StopSignal reached{&set};
  StopSignal quiet{&clear};
};

TEST(ScanStop, ReadsTheSignalOnceAStrideIsChargedAndStaysStopped) {
  Signals signals;
  ScanStop stop{&signals.reached};
  EXPECT_FALSE(stop.charge(kScanStopStride - 1));
  EXPECT_EQ(stop.room, 1u);
  EXPECT_TRUE(stop.charge(1));
  EXPECT_TRUE(stop.charge(0));
  EXPECT_EQ(stop.room, 0u);

  ScanStop quiet{&signals.quiet};
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(quiet.charge(kScanStopStride));
  EXPECT_FALSE(quiet.stopped);
}

// A pattern compiled as the service compiles it, with the engines
// `omit` names left out, and both of its scratches.
struct Compiled {
  std::string text;
  CompiledPattern pattern;
  std::unique_ptr<EngineScratch> match;  // is-match lists
  std::unique_ptr<EngineScratch> span;   // with start offsets and the span DFA
  PatternScratch pretest;

  const CompiledRegex& regex() const { return *pattern.regex; }
};

std::shared_ptr<Compiled> compiled(std::string_view text, std::string_view options = "",
                                   const EngineOmissions& omit = {}) {
  auto out = std::make_shared<Compiled>();
  out->text = std::string(text);
  PatternSpec spec;
  spec.text = out->text;
  spec.fixed_string = options.find('F') != std::string_view::npos;
  spec.ignore_case = options.find('i') != std::string_view::npos;
  spec.word = options.find('w') != std::string_view::npos;
  spec.unicode = 1;
  Result<CompiledPattern> pattern = compilePattern(spec, omit);
  if (!pattern) {
    ADD_FAILURE() << text << " does not compile";
    return nullptr;
  }
  out->pattern = std::move(*pattern);
  Result<PatternScratch> pretest = makePatternScratch(out->pattern);
  EXPECT_TRUE(pretest);
  if (pretest) out->pretest = std::move(*pretest);
  if (out->pattern.regex == nullptr) return out;
  Result<std::unique_ptr<EngineScratch>> match = makeEngineScratch(out->regex());
  Result<std::unique_ptr<EngineScratch>> span = makeSpanEngineScratch(out->regex());
  EXPECT_TRUE(match && span);
  if (match && span) {
    out->match = std::move(*match);
    out->span = std::move(*span);
  }
  return out;
}

EngineOmissions withoutFullDfa() {
  EngineOmissions omit;
  omit.full_dfa = true;
  omit.code_point_dfa = true;
  return omit;
}

EngineOmissions withoutSpanEngines() {
  EngineOmissions omit;
  omit.span_dfa = true;
  omit.class_run = true;
  return omit;
}

// One engine over one line that matches only at its end: true for a match.
struct EngineCase {
  std::string engine;
  std::string line;
  std::function<bool(Bytes line, ScanStop* stop)> run;
};

std::string longLine(char fill, std::string_view head, std::string_view tail) {
  return std::string(head) + std::string(kLineBytes, fill) + std::string(tail);
}

// Each case holds what it compiled; a pattern that does not reach its
// engine fails here rather than test another one.
std::vector<EngineCase> engineCases() {
  std::vector<EngineCase> cases;
  const std::string a_then_c = longLine('a', "", "c");

  // `[ab]*c` would be a skip to the 'c': the first 'a' keeps these on the
  // automaton byte by byte.
  auto plain = compiled("a[ab]*c");
  const FullDfa* dfa = plain->regex().full_dfa.get();
  EXPECT_TRUE(dfa != nullptr && !dfa->skip_usable && !dfa->stop_at_dead_state && !dfa->word_aware);
  cases.push_back({"full DFA, four streams", a_then_c, [=](Bytes line, ScanStop* stop) {
                     const FullDfa& dfa = *plain->regex().full_dfa;
                     return stop ? fullDfaScan(dfa, line, *stop) : fullDfaScan(dfa, line);
                   }});
  cases.push_back({"full DFA, one window", a_then_c, [=](Bytes line, ScanStop* stop) {
                     const FullDfa& dfa = *plain->regex().full_dfa;
                     return stop ? fullDfaIsMatch(dfa, line, *stop) : fullDfaIsMatch(dfa, line);
                   }});
  auto rare = compiled("q[ab]*c");
  EXPECT_TRUE(rare->regex().full_dfa && rare->regex().full_dfa->skip_usable);
  cases.push_back({"full DFA, skipping", longLine('a', "q", "c"), [=](Bytes line, ScanStop* stop) {
                     const FullDfa& dfa = *rare->regex().full_dfa;
                     return stop ? fullDfaScan(dfa, line, *stop) : fullDfaScan(dfa, line);
                   }});
  auto anchored = compiled("^a*c");
  EXPECT_TRUE(anchored->regex().full_dfa && anchored->regex().full_dfa->stop_at_dead_state &&
              !anchored->regex().full_dfa->skip_usable);
  cases.push_back({"full DFA, dead state", a_then_c, [=](Bytes line, ScanStop* stop) {
                     const FullDfa& dfa = *anchored->regex().full_dfa;
                     return stop ? fullDfaScan(dfa, line, *stop) : fullDfaScan(dfa, line);
                   }});
  auto worded = compiled("\\b[ab]*c\\b");
  EXPECT_TRUE(worded->regex().full_dfa && worded->regex().full_dfa->word_aware);
  cases.push_back({"full DFA, word look-ahead", a_then_c, [=](Bytes line, ScanStop* stop) {
                     const FullDfa& dfa = *worded->regex().full_dfa;
                     const DfaAnswer answer = stop ? fullDfaTryMatch(dfa, line, *stop) : fullDfaTryMatch(dfa, line);
                     return answer.known && answer.matched;
                   }});

  auto lazy = compiled("a[ab]*c", "", withoutFullDfa());
  EXPECT_TRUE(lazy->match->lazy_dfa && !lazy->regex().lazy_program->word_aware &&
              !lazy->regex().lazy_program->skip_usable);
  cases.push_back({"lazy DFA, lines", a_then_c, [=](Bytes line, ScanStop* stop) {
                     LazyDfaCache& cache = *lazy->match->lazy_dfa;
                     const DfaAnswer answer = stop ? lazyDfaScan(cache, line, *stop) : lazyDfaScan(cache, line);
                     return answer.known && answer.matched;
                   }});
  cases.push_back({"lazy DFA, one window", a_then_c, [=](Bytes line, ScanStop* stop) {
                     LazyDfaCache& cache = *lazy->match->lazy_dfa;
                     const DfaAnswer answer =
                         stop ? lazyDfaWindowMatch(cache, line, *stop) : lazyDfaWindowMatch(cache, line);
                     return answer.known && answer.matched;
                   }});
  auto lazy_words = compiled("\\b[ab]*c\\b", "", withoutFullDfa());
  EXPECT_TRUE(lazy_words->match->lazy_dfa && lazy_words->regex().lazy_program->word_aware);
  cases.push_back({"lazy DFA, word look-ahead", a_then_c, [=](Bytes line, ScanStop* stop) {
                     LazyDfaCache& cache = *lazy_words->match->lazy_dfa;
                     const DfaAnswer answer =
                         stop ? lazyDfaWordWindowMatch(cache, line, *stop) : lazyDfaWordWindowMatch(cache, line);
                     return answer.known && answer.matched;
                   }});

  using NfaRun = bool (*)(const CompiledRegex&, EngineScratch&, Bytes);
  const std::pair<const char*, NfaRun> runs[] = {{"NFA, skipping", nfaRunSkipping},
                                                 {"NFA, every start", nfaRunUnanchored},
                                                 {"NFA, line anchors", nfaRunAnchored}};
  for (const auto& [name, run] : runs) {
    cases.push_back({name, a_then_c, [=](Bytes line, ScanStop* stop) {
                       plain->match->stop = stop;
                       return run(plain->regex(), *plain->match, line);
                     }});
  }
  cases.push_back({"NFA, anchored start", a_then_c, [=](Bytes line, ScanStop* stop) {
                     anchored->match->stop = stop;
                     return nfaRunAnchoredStart(anchored->regex(), *anchored->match, line);
                   }});

  EXPECT_TRUE(plain->span->span_dfa);
  cases.push_back({"span DFA", a_then_c, [=](Bytes line, ScanStop* stop) {
                     SpanDfaRecord& record = *plain->span->span_dfa;
                     const SpanDfaAnswer answer = stop ? spanDfaSearch(record, line, 0, line.size(), nullptr, *stop)
                                                       : spanDfaSearch(record, line, 0, line.size(), nullptr);
                     return answer.found == 1;
                   }});
  auto offsets = compiled("[ab]*[cd]", "", withoutSpanEngines());
  EXPECT_TRUE(!offsets->regex().span_dfa && !offsets->regex().required_finder.present &&
              offsets->regex().complete_literals.empty());
  cases.push_back({"NFA with start offsets", a_then_c, [=](Bytes line, ScanStop* stop) {
                     offsets->span->stop = stop;
                     return planSearch(offsets->regex(), *offsets->span, {line, 0, line.size()}).found == 1;
                   }});

  // Each kind of literal searcher, the fixed-string tests of the pretest
  // and the word-bounded literal, which refuses an occurrence per byte.
  struct Searcher {
    LiteralTexts texts;
    LiteralSearcher searcher;
  };
  const std::pair<const char*, std::vector<std::string>> lists[] = {
      {"one needle", {"ac"}}, {"packed set", {"ac", "bc", "xyz"}}, {"plain list", {"c", "bd"}}, {"trie", {}}};
  for (const auto& [name, list] : lists) {
    auto searcher = std::make_shared<Searcher>();
    searcher->texts.texts = list;
    if (list.empty()) {
      for (int i = 0; i < 80; ++i) searcher->texts.texts.push_back("b" + std::to_string(i));
      searcher->texts.texts.push_back("ac");
    }
    Result<LiteralSearcher> chosen = chooseLiteralSearcher(searcher->texts.list(), false, makeLiteralPlan);
    EXPECT_TRUE(chosen);
    if (!chosen) continue;
    searcher->searcher = std::move(*chosen);
    cases.push_back({std::string("literal searcher, ") + name, a_then_c, [=](Bytes line, ScanStop* stop) {
                       return runLiteralSearcher(searcher->searcher, line, stop).has_value();
                     }});
  }
  const std::pair<const char*, std::shared_ptr<Compiled>> pretests[] = {
      {"pretest, fixed string", compiled("ac", "F")}, {"pretest, folded needle", compiled("AC", "i")}};
  for (const auto& [name, pattern] : pretests) {
    cases.push_back({name, a_then_c, [=](Bytes line, ScanStop* stop) {
                       lendScanStop(pattern->pretest, stop);
                       return testPattern(pattern->pattern, line, pattern->pretest);
                     }});
  }
  cases.push_back({"word-bounded literal", longLine('a', "", " a"), [](Bytes line, ScanStop* stop) {
                     return findWordBoundedLiteral("a", false, line, 0, stop).has_value();
                   }});
  return cases;
}

TEST(ScanStop, EveryEngineEndsInsideALineOnceTheSignalIsReached) {
  Signals signals;
  for (EngineCase& c : engineCases()) {
    SCOPED_TRACE(c.engine);
    const Bytes line = bytesOf(c.line);
    ASSERT_TRUE(c.run(line, nullptr));
    ScanStop quiet{&signals.quiet};
    EXPECT_TRUE(c.run(line, &quiet));
    EXPECT_FALSE(quiet.stopped);
    ScanStop reached{&signals.reached};
    EXPECT_FALSE(c.run(line, &reached));
    EXPECT_TRUE(reached.stopped);
  }
}

// Lines far apart, dense runs of matches and hits straddling a finder's
// window: every span of each span engine, with a quiet stop and without.
TEST(ScanStop, AQuietStopChangesNoSpan) {
  std::string text = "the cat sat on the mat; foo barbaz quux, testing ending\n";
  text += std::string(kFindWindowBytes - 5, 'x') + "abcdefgh foo " + std::string(kFindWindowBytes, 'y') + "\n";
  for (int i = 0; i < 2000; ++i) text += "aaaaab aab xy Zeta" + std::to_string(i) + " running\n";
  text += std::string(3 * kFindWindowBytes, 'z') + "c\n";
  const std::pair<const char*, const char*> patterns[] = {
      {"FOO", "i"},       {"foo|barbaz|q", ""}, {"abcdefgh|d", ""}, {"[a-z]+ing", ""}, {"\\b\\w+ing\\b", ""},
      {"[A-Z][a-z]+", ""}, {"(a|b)*c", ""},       {"a*b|a", ""},        {"x{3}y", ""},     {"foo", "w"},
      {"[ab]*c", ""}};
  Signals signals;
  for (const auto& [text_of_pattern, options] : patterns) {
    SCOPED_TRACE(std::string(text_of_pattern) + " " + options);
    auto pattern = compiled(text_of_pattern, options);
    Result<SearchScratch> search = makeSearchScratch(pattern->pattern);
    ASSERT_TRUE(search);
    const auto walk = [&] {
      std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
      for (std::uint64_t from = 0; from <= text.size();) {
        const MatchRange match = findNextMatch(pattern->pattern, *search, bytesOf(text), from);
        if (!match.found) break;
        spans.emplace_back(match.start, match.end);
        from = match.end > match.start ? match.end : match.start + 1;
      }
      return spans;
    };
    const auto alone = walk();
    ScanStop quiet{&signals.quiet};
    lendScanStop(*search, &quiet);
    EXPECT_EQ(walk(), alone);
    EXPECT_FALSE(quiet.stopped);
  }
}

// A window holds every hit that starts in it, and a short hit found past
// its starts does not hide a longer one that starts earlier but runs past
// the window: a hit just before, across and just after each of the first
// windows' ends.
TEST(ScanStop, WindowedSearchesFindTheLeftmostHit) {
  LiteralTexts literals;
  literals.texts = {"abcdefgh", "d"};
  const LiteralList list = literals.list();
  Signals signals;
  std::string haystack(3 * kFindWindowBytes, 'x');
  for (std::uint64_t end = 0, window = kFirstFindWindowBytes; end < 2 * kFindWindowBytes;
       window = std::min(2 * window, kFindWindowBytes)) {
    end += window;
    for (const std::uint64_t at : {end - 8, end - 3, end, end + 1}) {
      haystack.replace(at, 8, "abcdefgh");
      ScanStop quiet{&signals.quiet};
      const auto found = findInWindows(bytesOf(haystack), 0, 8, &quiet, [&](Bytes window, std::uint64_t from) {
        return findLiteralSet(window, from, list);
      });
      EXPECT_EQ(found, std::optional<std::uint64_t>(at)) << at;
      haystack.replace(at, 8, "xxxxxxxx");
    }
  }
}

}  // namespace
}  // namespace sorvik
