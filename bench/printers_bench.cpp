// Throughput of the line writers in GB/s of searched text, on the system's C
// headers concatenated (headers_text.h) as one file: every line searched for
// its matches, and each matching line written as the line printer writes it,
// with a coloured path:line prefix and coloured matches, or once per
// match (only-matching). The output is dropped every MiB, as a hand-over
// would take it. bench/printers_bench.sh times the system's grep writing the
// same lines.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "headers_text.h"
#include "match/compile_pattern.h"
#include "match/drivers/search_scratch.h"
#include "output/output.h"
#include "service/printers/accepted_matches.h"
#include "service/printers/line_prefix.h"
#include "service/printers/matched_line.h"
#include "service/searcher/searcher_state.h"

namespace sorvik {
namespace {

// Keep in step with printers_bench.sh.
constexpr const char* kPattern = "\\w+_t\\b";
constexpr std::string_view kPath = "headers.txt";  // as the script names it to grep
constexpr std::size_t kHandOverBytes = 1 << 20;

const std::string& text() {
  static const std::string loaded = bench::concatenatedHeaders();
  return loaded;
}

struct Setup {
  CompiledPattern pattern;
  SearchScratch scratch;
  SearcherState state;
};

bool prepare(benchmark::State& bm, Setup& setup) {
  // No output budget: it would stop the per-match writer early.
  setenv("VOKA_UNCAP", "1", 1);
  setenv("VOKA_MAX_OUTPUT_BYTES", "0", 1);
  configureOutputBudget();
  PatternSpec spec;
  spec.text = kPattern;
  Result<CompiledPattern> pattern = compilePattern(spec);
  if (!pattern) {
    bm.SkipWithError("pattern does not compile");
    return false;
  }
  setup.pattern = std::move(*pattern);
  Result<SearchScratch> scratch = makeSearchScratch(setup.pattern);
  if (!scratch) {
    bm.SkipWithError("no scratch");
    return false;
  }
  setup.scratch = std::move(*scratch);
  SearcherState& state = setup.state;
  state.pattern = &setup.pattern;
  state.scratch = &setup.scratch;
  state.data = text();
  state.show_path = true;
  state.colour = true;
  state.printer.line_number = true;
  return true;
}

// Calls `line_out` for every line with its number; drops the output once it
// passes the hand-over size and answers the visible bytes written.
template <typename LineOut>
std::uint64_t everyLine(SearcherState& state, LineOut line_out) {
  std::uint64_t visible = 0;
  std::uint64_t number = 0;
  std::string_view rest = state.data;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    line_out(line, ++number);
    if (state.out.size() >= kHandOverBytes) {
      visible += state.out.size() - state.decoration;
      state.out.clear();
      state.decoration = 0;
    }
  }
  visible += state.out.size() - state.decoration;
  state.out.clear();
  state.decoration = 0;
  return visible;
}

void report(benchmark::State& bm, std::uint64_t visible) {
  bm.counters["out MB"] = static_cast<double>(visible) / 1e6;
  bm.counters["GB/s"] =
      benchmark::Counter(static_cast<double>(text().size()) * bm.iterations() / 1e9, benchmark::Counter::kIsRate);
  bm.SetLabel(kPattern);
}

void BM_ColouredLines(benchmark::State& bm) {
  Setup setup;
  if (!prepare(bm, setup)) return;
  SearcherState& state = setup.state;
  std::uint64_t visible = 0;
  for (auto _ : bm) {
    visible = everyLine(state, [&](std::string_view line, std::uint64_t number) {
      const std::vector<MatchSpan>& spans = writeColouredMatches(state, line);
      if (spans.empty()) return;
      writeLinePrefix(state, kPath, number, spans.front().start + 1, lineOffset(state, line), true);
      printMatchedLine(state, line, true, {}, lineHasTerminator(state, line), 0, false);
    });
    benchmark::DoNotOptimize(visible);
  }
  report(bm, visible);
}

void BM_OnlyMatching(benchmark::State& bm) {
  Setup setup;
  if (!prepare(bm, setup)) return;
  SearcherState& state = setup.state;
  state.printer.only_matching = true;
  state.printer.byte_offset = true;
  std::uint64_t visible = 0;
  for (auto _ : bm) {
    visible = everyLine(state, [&](std::string_view line, std::uint64_t number) {
      writeOnlyMatching(state, setup.scratch, kPath, number, line, line, true);
    });
    benchmark::DoNotOptimize(visible);
  }
  report(bm, visible);
}

BENCHMARK(BM_ColouredLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnlyMatching)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvik
