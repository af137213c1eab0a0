// Throughput of the whole-buffer printer in MB/s of searched text, on the
// system's C headers concatenated (headers_text.h) as one file, with
// patterns that match across lines: every match printed as its pieces
// (only-matching, one output line per line a match touches), and the
// matches counted. The own engine and PCRE2 each. bench/multiline_bench.sh
// times the system's grep -z -P -o on the same bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "headers_text.h"
#include "match/compile_pattern.h"
#include "match/drivers/search_scratch.h"
#include "output/output.h"
#include "service/searcher/multiline_printer.h"
#include "service/searcher/searcher_state.h"

namespace sorvik {
namespace {

// Keep in step with multiline_bench.sh.
constexpr const char* kPatterns[] = {"\\)\\n\\{", "\\w+\\(void\\);\\n", "\\*/\\n\\n#"};

const std::string& text() {
  static const std::string loaded = bench::concatenatedHeaders();
  return loaded;
}

void run(benchmark::State& bm, bool pcre2, OutputMode mode) {
  // No output budget: the writers would stop early.
  setenv("VOKA_UNCAP", "1", 1);
  setenv("VOKA_MAX_OUTPUT_BYTES", "0", 1);
  configureOutputBudget();
  const char* pattern_text = kPatterns[bm.range(0)];
  PatternSpec spec;
  spec.text = pattern_text;
  spec.use_pcre2 = pcre2;
  Result<CompiledPattern> pattern = compilePattern(spec);
  Result<SearchScratch> scratch = pattern ? makeSearchScratch(*pattern) : Result<SearchScratch>(Error::Unsupported);
  if (!pattern || !scratch) {
    bm.SkipWithError("pattern does not compile");
    return;
  }
  SearcherState state;
  state.pattern = &*pattern;
  state.scratch = &*scratch;
  state.data = text();
  state.printer.multi_line = true;
  state.printer.output_mode = mode;
  state.printer.only_matching = true;
  std::uint64_t found = 0;
  std::uint64_t out_bytes = 0;
  for (auto _ : bm) {
    state.out.clear();
    found = printMultiline(state, "headers.txt", state.data);
    out_bytes = state.out.size();
    benchmark::DoNotOptimize(found);
  }
  bm.counters["matches"] = static_cast<double>(found);
  bm.counters["out MB"] = static_cast<double>(out_bytes) / 1e6;
  bm.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(text().size()) * bm.iterations() / 1e6, benchmark::Counter::kIsRate);
  bm.SetLabel(pattern_text);
}

void BM_Pieces(benchmark::State& bm) { run(bm, false, OutputMode::Lines); }
void BM_PiecesPcre2(benchmark::State& bm) { run(bm, true, OutputMode::Lines); }
void BM_CountMatches(benchmark::State& bm) { run(bm, false, OutputMode::CountMatches); }

BENCHMARK(BM_Pieces)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PiecesPcre2)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountMatches)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvik
