// Time to walk every match of a pattern through findNextMatch over the
// system's C headers, with the span engines (class-run span, span DFA) in
// the compile and left out of it, beside a pcre2_match loop with JIT over
// the same buffer.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "headers_text.h"
#include "match/compile_regex.h"
#include "match/drivers/search_scratch.h"
#include "match/drivers/span_search.h"
#include "pcre2_baseline.h"

namespace sorvik {
namespace {

using Bytes = std::span<const std::uint8_t>;

// One benchmark case: the pattern text, and whether it is compiled with Unicode semantics on both
// the engine side and the PCRE2 side.
struct Probe {
  const char* pattern;
  bool unicode;
};

// A class run, a word-bounded identifier shape, a hex literal and a shape
// with a required literal.
constexpr Probe kProbes[] = {
    {"[A-Za-z0-9_]{20,}", false},
    {"\\b[a-z]+_t\\b", false},
    {"0x[0-9a-fA-F]+", false},
    {"\\w+\\(void\\)", true},
};

using bench::headers;

// Reports from the last iteration's count; GB/s divides the headers' size times the iterations by
// the run time, and state.range(0) must index kProbes.
void report(benchmark::State& state, std::size_t matches) {
  state.counters["matches"] = static_cast<double>(matches);
  state.counters["GB/s"] =
      benchmark::Counter(static_cast<double>(headers().size()) * state.iterations() / 1e9, benchmark::Counter::kIsRate);
  state.SetLabel(kProbes[state.range(0)].pattern);
}

// Compiles the probe with the given engine omissions and times a full match walk, skipping the
// case when compiling or making the scratch fails.
void walk(benchmark::State& state, const EngineOmissions& omit) {
  const Probe& probe = kProbes[state.range(0)];
  RegexFlags flags;
  flags.unicode = probe.unicode;
  CompiledPattern pattern;
  Result<std::unique_ptr<CompiledRegex>> regex = compileRegex(probe.pattern, flags, omit);
  if (!regex) {
    state.SkipWithError("does not compile");
    return;
  }
  pattern.regex = std::move(*regex);
  pattern.compiled = 1;
  pattern.unicode = probe.unicode;
  // The scratch is made only after the pattern's fields are all set.
  Result<SearchScratch> scratch = makeSearchScratch(pattern);
  if (!scratch) {
    state.SkipWithError("no scratch");
    return;
  }
  const Bytes text{reinterpret_cast<const std::uint8_t*>(headers().data()), headers().size()};
  std::size_t count = 0;
  for (auto _ : state) {
    count = 0;
    // After an empty match the walk resumes one byte past its start, otherwise at its end: an
    // empty match at 5 resumes at 6, and a match 5..9 resumes at 9. Without this an empty match
    // would repeat forever.
    for (MatchRange r = findNextMatch(pattern, *scratch, text, 0); r.found;
         r = findNextMatch(pattern, *scratch, text, r.end > r.start ? r.end : r.start + 1))
      ++count;
    benchmark::DoNotOptimize(count);
  }
  report(state, count);
}

void BM_FindNextMatch(benchmark::State& state) { walk(state, {}); }

void BM_FindNextMatchWithoutSpanEngines(benchmark::State& state) {
  EngineOmissions omit;
  // Both span engines are left out, so the same walk runs on the remaining engines.
  omit.class_run = omit.span_dfa = true;
  walk(state, omit);
}

void BM_Pcre2JitWalk(benchmark::State& state) {
  const Probe& probe = kProbes[state.range(0)];
  const bench::Pcre2Code code = bench::pcre2JitCode(probe.pattern, probe.unicode);
  if (!code) {
    state.SkipWithError("PCRE2 JIT unavailable");
    return;
  }
  // The match data is made once, outside the timed loop, and freed after the report.
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code.get(), nullptr);
  const std::string& text = headers();
  std::size_t count = 0;
  for (auto _ : state) {
    count = 0;
    // Allowing from == size counts an empty match at the very end, with the same stepping rule as
    // walk, so both counts can agree.
    for (PCRE2_SIZE from = 0; from <= text.size();) {
      if (pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, 0, data, nullptr) < 0)
        break;
      const PCRE2_SIZE* span = pcre2_get_ovector_pointer(data);
      ++count;
      from = span[1] > span[0] ? span[1] : span[0] + 1;
    }
    benchmark::DoNotOptimize(count);
  }
  report(state, count);
  pcre2_match_data_free(data);
}

// Each benchmark runs once for every kProbes entry, indices 0 to 3.
BENCHMARK(BM_FindNextMatch)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindNextMatchWithoutSpanEngines)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcre2JitWalk)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvik
