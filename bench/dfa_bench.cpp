// Throughput of the full and the lazy DFA on real text beside the NFA and
// PCRE2 with JIT, for patterns each DFA is chosen for: per line as the
// window driver asks (matching lines counted), and over the whole text as
// the document driver asks, with a pattern that never matches so the scan
// reads every byte. The text is the file SORVIK_HEADERS_FILE names
// (bench/dfa_bench.sh writes the system's C headers into one).
#include <benchmark/benchmark.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstring>
#include <string>
#include <vector>

#include "headers_text.h"
#include "match/compile_regex.h"
#include "match/dfa/full_dfa_scan.h"
#include "match/dfa/lazy_dfa_cache.h"
#include "match/nfa/engine_scratch.h"
#include "match/nfa/nfa_simulation.h"

namespace sorvik {
namespace {

using Bytes = std::span<const std::uint8_t>;

// The headers text and its lines (without their '\n').
struct Text {
  // Refers to the headers text rather than holding a copy. The byte count that report uses comes
  // from it.
  const std::string& bytes;
  // Spans into bytes, in text order. haveText treats an empty list as the text being absent.
  std::vector<Bytes> lines;
};

// Built on the first call and shared by every benchmark, so loading and splitting the text never
// falls inside a timed loop.
const Text& text() {
  static const Text loaded{bench::headers(), bench::textPieces(bench::headers(), true, 0)};
  return loaded;
}

// 0-1 get a full DFA, 2-3 a lazy program; 4 (full) and 5 (lazy) never
// match the headers.
constexpr const char* kPatterns[] = {
    "struct [a-z_]+ \\{", "[A-Z_][A-Z0-9_]{7,} *\\(", "_[a-z_]{12}[0-9]", "x[0-9a-fx]{12}[g-w]",
    "[a-z]q[0-9]{3}#",    "[a-z]q[a-z_]{12}#",
};

// When there are no lines, skips the benchmark with a hint to set the variable. Callers return
// right after a false answer.
bool haveText(benchmark::State& state) {
  if (!text().lines.empty()) return true;
  state.SkipWithError("set SORVIK_HEADERS_FILE (bench/dfa_bench.sh does)");
  return false;
}

// The GB/s rate counts the whole text's size per iteration, even for the per-line benches whose
// lines omit the newlines, so both modes are measured on the same byte count. For example, a 200
// MB text scanned 5 times in one second reports 1 GB/s. The lines counter holds whatever count the
// caller passes.
void report(benchmark::State& state, std::size_t matched, const char* pattern) {
  state.SetLabel(pattern);
  state.counters["lines"] = static_cast<double>(matched);
  state.counters["GB/s"] = benchmark::Counter(static_cast<double>(text().bytes.size()) * state.iterations() / 1e9,
                                              benchmark::Counter::kIsRate);
}

// A compiled regex together with the scratch its engines run in. scratch stays null when either
// step fails.
struct Compiled {
  std::unique_ptr<CompiledRegex> regex;
  std::unique_ptr<EngineScratch> scratch;
};

// Compiles with default flags, then makes the scratch for that regex. On any failure it marks the
// benchmark skipped and leaves scratch null, so callers test only c.scratch.
Compiled compiled(benchmark::State& state, const char* pattern) {
  Compiled out;
  Result<std::unique_ptr<CompiledRegex>> regex = compileRegex(pattern, RegexFlags{});
  if (!regex) {
    state.SkipWithError("pattern does not compile");
    return out;
  }
  out.regex = std::move(*regex);
  // The scratch is made from the compiled regex, so out.regex must be set first.
  Result<std::unique_ptr<EngineScratch>> scratch = makeEngineScratch(*out.regex);
  if (!scratch) state.SkipWithError("no scratch");
  if (scratch) out.scratch = std::move(*scratch);
  return out;
}

// Runs the matcher once per line in each iteration and counts the lines it accepts. The count
// restarts every iteration, so the reported figure is one pass's, not a sum over iterations.
template <class Run>
void perLine(benchmark::State& state, const char* pattern, Run run) {
  std::size_t matched = 0;
  for (auto _ : state) {
    matched = 0;
    for (Bytes line : text().lines) matched += run(line);
    benchmark::DoNotOptimize(matched);
  }
  report(state, matched, pattern);
}

void BM_FullDfaLines(benchmark::State& state) {
  const char* pattern = kPatterns[state.range(0)];
  Compiled c = compiled(state, pattern);
  if (!haveText(state) || !c.scratch) return;
  // Only patterns the compiler gave a full DFA reach the scan. Others are skipped rather than
  // timed on another engine.
  if (!c.regex->full_dfa) return state.SkipWithError("no full DFA");
  perLine(state, pattern, [&](Bytes line) { return fullDfaIsMatch(*c.regex->full_dfa, line); });
}

void BM_LazyDfaLines(benchmark::State& state) {
  const char* pattern = kPatterns[state.range(0)];
  Compiled c = compiled(state, pattern);
  if (!haveText(state) || !c.scratch) return;
  if (!c.regex->lazy_program) return state.SkipWithError("no lazy program");
  perLine(state, pattern, [&](Bytes line) {
    // An unknown answer means the lazy cache could not decide this line. The NFA then settles it,
    // so the count still equals the other engines' counts.
    const DfaAnswer answer = lazyDfaWindowMatch(*c.scratch->lazy_dfa, line);
    return answer.known ? answer.matched != 0 : nfaRun(*c.regex, *c.scratch, line);
  });
}

void BM_NfaLines(benchmark::State& state) {
  const char* pattern = kPatterns[state.range(0)];
  Compiled c = compiled(state, pattern);
  if (!haveText(state) || !c.scratch) return;
  perLine(state, pattern, [&](Bytes line) { return nfaRun(*c.regex, *c.scratch, line); });
}

// PCRE2 gets the same pattern with no options. The compile and JIT happen once, outside the timed
// loop, and one match-data block is reused for every line.
void BM_Pcre2JitLines(benchmark::State& state) {
  if (!haveText(state)) return;
  const char* pattern = kPatterns[state.range(0)];
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), std::strlen(pattern), 0, &error, &offset, nullptr);
  // A failed JIT compile skips the benchmark rather than timing the interpreter, since
  // pcre2_jit_match needs JIT code.
  if (code == nullptr || pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) != 0) {
    pcre2_code_free(code);
    state.SkipWithError("PCRE2 JIT unavailable");
    return;
  }
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  perLine(state, pattern, [&](Bytes line) {
    // Any non-negative return is a match. No-match and errors are both negative, so both count as
    // a rejected line.
    return pcre2_jit_match(code, line.data(), line.size(), 0, 0, data, nullptr) >= 0;
  });
  pcre2_match_data_free(data);
  pcre2_code_free(code);
}

// The document scans over the whole text.
void BM_FullDfaBuffer(benchmark::State& state) {
  const char* pattern = kPatterns[state.range(0)];
  Compiled c = compiled(state, pattern);
  if (!haveText(state) || !c.scratch) return;
  if (!c.regex->full_dfa) return state.SkipWithError("no full DFA");
  // The whole text as one span, so the scan runs as the document driver does, with no per-line
  // restarts.
  const Bytes all(reinterpret_cast<const std::uint8_t*>(text().bytes.data()), text().bytes.size());
  bool matched = false;
  // Pattern 4 never matches, so each scan reads to the end. The lines counter then shows the last
  // scan's result, 0.
  for (auto _ : state) benchmark::DoNotOptimize(matched = fullDfaScan(*c.regex->full_dfa, all));
  report(state, matched, pattern);
}

void BM_LazyDfaBuffer(benchmark::State& state) {
  const char* pattern = kPatterns[state.range(0)];
  Compiled c = compiled(state, pattern);
  if (!haveText(state) || !c.scratch) return;
  if (!c.regex->lazy_program) return state.SkipWithError("no lazy program");
  const Bytes all(reinterpret_cast<const std::uint8_t*>(text().bytes.data()), text().bytes.size());
  DfaAnswer answer;
  for (auto _ : state) benchmark::DoNotOptimize(answer = lazyDfaScan(*c.scratch->lazy_dfa, all));
  // Only the last iteration's answer is checked. An unknown answer means the scan did not finish
  // on the lazy DFA, so the time would not be a DFA figure.
  if (!answer.known) state.SkipWithError("the lazy cache gave up");
  report(state, answer.matched, pattern);
}

// Each DFA runs only on the patterns it is chosen for, while the NFA and PCRE2 run on all four
// line patterns for comparison.
BENCHMARK(BM_FullDfaLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LazyDfaLines)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NfaLines)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcre2JitLines)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullDfaBuffer)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LazyDfaBuffer)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvik
