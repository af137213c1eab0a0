// Throughput of searchBuffer in MB/s (10^6 bytes) on one large real text,
// the system's C headers concatenated, searched as one file by a worker
// that collects its output: in the lines mode with line numbers, the
// files-with-matches mode and the count mode, for a rare literal, a common
// literal, a regex without a required literal and a repeated class.
// SORVIK_HEADERS_FILE names a ready concatenation (bench/searcher_bench.sh
// writes one and times the system grep on it for the same questions).
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "headers_text.h"
#include "search_questions.h"
#include "support/search_harness.h"

namespace sorvik {
namespace {

constexpr OutputMode kModes[] = {OutputMode::Lines, OutputMode::FilesWithMatches, OutputMode::Count};

void BM_SearchBuffer(benchmark::State& state) {
  const std::string& text = bench::headers();
  if (text.empty()) {
    state.SkipWithError("no text");
    return;
  }
  const bench::Question& question = bench::kQuestions[state.range(0)];
  const std::optional<CompiledPattern> pattern = bench::questionPattern(state, question);
  if (!pattern) return;
  SearchSettings settings;
  settings.printer.output_mode = kModes[state.range(1)];
  settings.printer.line_number = true;
  std::vector<std::string_view> any_of;
  testing::prepareSearchSettings(settings, *pattern, any_of);

  // One search before timing: the first pays for the allocator's growth
  // and the pattern's lazily built parts, which later files do not.
  std::uint64_t output_bytes = testing::searchBufferForTest(settings, "headers.txt", text).text.size();
  for (auto _ : state) {
    const testing::SearchedBuffer searched = testing::searchBufferForTest(settings, "headers.txt", text);
    output_bytes = searched.text.size();
    benchmark::DoNotOptimize(output_bytes);
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(text.size()) * state.iterations() / 1e6,
                                              benchmark::Counter::kIsRate);
  state.counters["out"] = static_cast<double>(output_bytes);
  state.SetLabel(question.text);
}
// Wall time, as the system grep is timed.
BENCHMARK(BM_SearchBuffer)->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2}})->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvik
