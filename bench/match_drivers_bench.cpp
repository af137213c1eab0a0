// Throughput of the match drivers in GB/s (10^9 bytes) on real files, the
// system's C headers one file at a time, as the pattern set's workers see
// them: testPattern for a fixed string, a regex with a required literal
// and a regex left to the NFA; and findNextMatch walking every match of a
// regex through the whole text. Beside each, PCRE2 with JIT answering the
// same question on the same buffers. The files are those listed in
// SORVIK_HEADERS_LIST (bench/match_drivers_bench.sh writes the list and
// times `grep -c` on the same files).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "match/compile_pattern.h"
#include "match/drivers/pattern_scratch.h"
#include "match/drivers/pattern_test.h"
#include "match/drivers/search_scratch.h"
#include "match/drivers/span_search.h"
#include "pcre2_baseline.h"
#include "platform/fs.h"

namespace sorvik {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Holds every listed file once: texts keeps each file's bytes in list order, joined is their
// concatenation in the same order, and bytes is their total size, which is the numerator of every
// GB/s rate below.
struct Files {
  std::vector<std::string> texts;
  std::string joined;
  std::size_t bytes = 0;
};

const Files& files() {
  // The static local is built once, on the first call, and shared by all benchmarks; with
  // SORVIK_HEADERS_LIST unset it stays empty, which haveFiles turns into a skip.
  static const Files loaded = [] {
    Files f;
    const char* list = std::getenv("SORVIK_HEADERS_LIST");
    if (list == nullptr) return f;
    std::ifstream in(list);
    for (std::string path; std::getline(in, path);) {
      auto bytes = readWholeFile(path);
      // A path that readWholeFile cannot read is dropped silently, so the counts and byte totals
      // cover only the readable files.
      if (!bytes) continue;
      f.bytes += bytes->size();
      // Appending to joined before moving the bytes into texts is required; moving first would
      // leave *bytes with no guaranteed content to append.
      f.joined += *bytes;
      f.texts.push_back(std::move(*bytes));
    }
    return f;
  }();
  return loaded;
}

Bytes bytesOf(const std::string& text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

// With fixed set, text is compiled as a fixed string; pcre2 is the pattern PCRE2 compiles for the
// same question.
struct Probe {
  const char* text;
  bool fixed;
  const char* pcre2;  // the same question for PCRE2
};

// The benchmark argument indexes this array, and DenseRange(0, 2) below covers exactly these three
// entries, so adding a probe means widening that range.
constexpr Probe kProbes[] = {
    {"pthread_mutex_lock", true, "pthread_mutex_lock"},  // nothing to escape
    {"pthread_\\w+_lock\\s*\\(", false, "pthread_\\w+_lock\\s*\\("},
    {"[A-Z][a-z]+[0-9]{2,}\\s*\\)", false, "[A-Z][a-z]+[0-9]{2,}\\s*\\)"},
};

// Both walk benchmarks use this one pattern on the same joined text, so their counts can be
// compared directly.
constexpr const char* kWalkPattern = "\\w+_t\\b";

bool haveFiles(benchmark::State& state) {
  if (!files().texts.empty()) return true;
  state.SkipWithError("set SORVIK_HEADERS_LIST (bench/match_drivers_bench.sh does)");
  return false;
}

void report(benchmark::State& state, std::size_t count, const char* label) {
  state.counters["count"] = static_cast<double>(count);
  // The rate is the bytes of all files times the number of iterations, divided by the run's time;
  // count is the value left by the last iteration.
  state.counters["GB/s"] = benchmark::Counter(static_cast<double>(files().bytes) * state.iterations() / 1e9,
                                              benchmark::Counter::kIsRate);
  state.SetLabel(label);
}

struct Compiled {
  CompiledPattern pattern;
  PatternScratch scratch;
  SearchScratch search;
};

// Fills out only when the pattern and both scratches are made; on any failure it marks the
// benchmark skipped and returns false, and the caller returns at once.
bool compile(benchmark::State& state, const char* text, bool fixed, Compiled& out) {
  PatternSpec spec;
  spec.text = text;
  spec.fixed_string = fixed;
  Result<CompiledPattern> pattern = compilePattern(spec);
  if (!pattern) {
    state.SkipWithError("pattern does not compile");
    return false;
  }
  out.pattern = std::move(*pattern);
  Result<PatternScratch> scratch = makePatternScratch(out.pattern);
  Result<SearchScratch> search = makeSearchScratch(out.pattern);
  if (!scratch || !search) {
    state.SkipWithError("no scratch");
    return false;
  }
  out.scratch = std::move(*scratch);
  out.search = std::move(*search);
  return true;
}

void BM_TestPattern(benchmark::State& state) {
  if (!haveFiles(state)) return;
  const Probe& probe = kProbes[state.range(0)];
  Compiled compiled;
  if (!compile(state, probe.text, probe.fixed, compiled)) return;
  std::size_t matched = 0;
  for (auto _ : state) {
    // Reset on every pass, so the reported value is the sum of testPattern's results over the
    // files for one pass, not for all passes.
    matched = 0;
    for (const std::string& text : files().texts) matched += testPattern(compiled.pattern, bytesOf(text), compiled.scratch);
    benchmark::DoNotOptimize(matched);
  }
  report(state, matched, probe.text);
}

void BM_Pcre2JitTest(benchmark::State& state) {
  if (!haveFiles(state)) return;
  const Probe& probe = kProbes[state.range(0)];
  const bench::Pcre2Code code = bench::pcre2JitCode(probe.pcre2, false);
  if (!code) {
    state.SkipWithError("PCRE2 JIT unavailable");
    return;
  }
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code.get(), nullptr);
  // The views are built before the timed loop, so only matching is timed, over the same file
  // buffers that BM_TestPattern reads.
  std::vector<Bytes> pieces;
  for (const std::string& text : files().texts) pieces.push_back(bytesOf(text));
  std::size_t matched = 0;
  for (auto _ : state) {
    matched = bench::pcre2MatchingPieces(code.get(), data, pieces);
    benchmark::DoNotOptimize(matched);
  }
  report(state, matched, probe.pcre2);
  pcre2_match_data_free(data);
}

void BM_FindNextMatch(benchmark::State& state) {
  if (!haveFiles(state)) return;
  Compiled compiled;
  if (!compile(state, kWalkPattern, false, compiled)) return;
  const Bytes text = bytesOf(files().joined);
  std::size_t count = 0;
  for (auto _ : state) {
    count = 0;
    // After an empty match the next search starts one byte further on, or the walk would repeat it
    // forever: r=[10,10) resumes at 11, while r=[10,14) resumes at 14.
    for (MatchRange r = findNextMatch(compiled.pattern, compiled.search, text, 0); r.found;
         r = findNextMatch(compiled.pattern, compiled.search, text, r.end > r.start ? r.end : r.start + 1))
      ++count;
    benchmark::DoNotOptimize(count);
  }
  report(state, count, kWalkPattern);
}

void BM_Pcre2JitWalk(benchmark::State& state) {
  if (!haveFiles(state)) return;
  const bench::Pcre2Code code = bench::pcre2JitCode(kWalkPattern, false);
  if (!code) {
    state.SkipWithError("PCRE2 JIT unavailable");
    return;
  }
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code.get(), nullptr);
  const std::string& text = files().joined;
  std::size_t count = 0;
  for (auto _ : state) {
    count = 0;
    // The bound allows a search starting at text.size(). A negative pcre2_jit_match result,
    // whether no match or an error, ends the walk.
    for (PCRE2_SIZE from = 0; from <= text.size();) {
      if (pcre2_jit_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, 0, data,
                          nullptr) < 0)
        break;
      const PCRE2_SIZE* span = pcre2_get_ovector_pointer(data);
      ++count;
      // Uses the same advance rule as the findNextMatch walk, so both count the same kind of
      // matches.
      from = span[1] > span[0] ? span[1] : span[0] + 1;
    }
    benchmark::DoNotOptimize(count);
  }
  report(state, count, kWalkPattern);
  pcre2_match_data_free(data);
}

// The two tests run once per kProbes entry; the two walks take no argument.
BENCHMARK(BM_TestPattern)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcre2JitTest)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindNextMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcre2JitWalk)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvik
