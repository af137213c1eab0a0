// The JSON-lines printer beside the text printer on the same real text: the
// system's C headers concatenated (SORVIK_HEADERS_FILE names a ready
// concatenation), searched as one file by a worker that collects its
// output. Each iteration runs the text printer (lines with line numbers)
// and then the JSON printer, timed apart, so the two alternate; the
// counters are the medians: input MB/s of each (10^6 bytes), the JSON
// output's MB/s, and the JSON printer's time over the text printer's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "headers_text.h"
#include "quiet_command.h"
#include "search_questions.h"
#include "support/json_harness.h"
#include "support/search_harness.h"

namespace sorvik {
namespace {

using bench::median;

template <typename Run>
double secondsOf(Run&& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_JsonBesideText(benchmark::State& state) {
  const std::string& text = bench::headers();
  if (text.empty()) {
    state.SkipWithError("no text");
    return;
  }
  const bench::Question& question = bench::kQuestions[state.range(0)];
  const std::optional<CompiledPattern> pattern = bench::questionPattern(state, question);
  if (!pattern) return;
  std::vector<std::string_view> any_of;
  SearchSettings text_settings;
  text_settings.printer.output_mode = OutputMode::Lines;
  text_settings.printer.line_number = true;
  testing::prepareSearchSettings(text_settings, *pattern, any_of);
  std::vector<std::string_view> json_any_of;
  SearchSettings json_settings;
  json_settings.printer.output_mode = OutputMode::JsonLines;
  testing::prepareSearchSettings(json_settings, *pattern, json_any_of);

  std::vector<double> text_seconds;
  std::vector<double> json_seconds;
  std::uint64_t json_bytes = 0;
  for (auto _ : state) {
    text_seconds.push_back(secondsOf([&] {
      benchmark::DoNotOptimize(testing::searchBufferForTest(text_settings, "headers.txt", text).text.size());
    }));
    json_seconds.push_back(secondsOf([&] {
      json_bytes = testing::printJsonForTest(json_settings, "headers.txt", text).text.size();
      benchmark::DoNotOptimize(json_bytes);
    }));
  }
  const double size = static_cast<double>(text.size());
  const double text_time = median(text_seconds);
  const double json_time = median(json_seconds);
  state.counters["text_MB/s"] = size / text_time / 1e6;
  state.counters["json_MB/s"] = size / json_time / 1e6;
  state.counters["json_out_MB/s"] = static_cast<double>(json_bytes) / json_time / 1e6;
  state.counters["json_out_MB"] = static_cast<double>(json_bytes) / 1e6;
  state.counters["json/text"] = json_time / text_time;
  state.SetLabel(question.text);
}
BENCHMARK(BM_JsonBesideText)->DenseRange(0, 3)->Iterations(7)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvik
