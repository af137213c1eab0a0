// File crests and the kiln's trigram postings on the system's C headers.
// Crest MB/s on one core, for buffers short enough to take one stream and
// for long ones that take the two-half pass (each beside the lane-at-a-time
// road); the postings build over the same headers file by file, one-pass and
// parallel at 1, 2, 4 and 8 threads, with the postings' bytes per content
// byte.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "headers_text.h"
#include "service/kiln/file_crest.h"
#include "service/kiln/trigram_postings.h"

namespace sorvik {
namespace {

// Shorter than the two-half threshold, and far longer than it.
constexpr std::size_t kOneStreamBytes = 4000;
constexpr std::size_t kTwoHalfBytes = 1u << 20;

template <FileCrest (*Crest)(std::span<const std::uint8_t>)>
void timeCrest(benchmark::State& state, std::size_t piece_bytes) {
  const std::string& text = bench::headers();
  const auto pieces = bench::textPieces(text, false, piece_bytes);
  for (auto _ : state) {
    for (auto piece : pieces) benchmark::DoNotOptimize(Crest(piece));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_CrestOneStream(benchmark::State& state) { timeCrest<computeFileCrest>(state, kOneStreamBytes); }
void BM_CrestTwoHalves(benchmark::State& state) { timeCrest<computeFileCrest>(state, kTwoHalfBytes); }
void BM_CrestScalarOneStream(benchmark::State& state) { timeCrest<computeFileCrestScalar>(state, kOneStreamBytes); }
void BM_CrestScalarTwoHalves(benchmark::State& state) { timeCrest<computeFileCrestScalar>(state, kTwoHalfBytes); }
BENCHMARK(BM_CrestOneStream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CrestTwoHalves)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CrestScalarOneStream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CrestScalarTwoHalves)->Unit(benchmark::kMillisecond)->UseRealTime();

struct HeaderFiles {
  std::vector<std::string> texts;
  std::vector<std::string_view> views;
  std::uint64_t bytes = 0;
};

const HeaderFiles& headerFiles() {
  static const HeaderFiles files = [] {
    HeaderFiles out;
    out.texts = bench::headerFiles();
    out.views.assign(out.texts.begin(), out.texts.end());
    for (const std::string& text : out.texts) out.bytes += text.size();
    return out;
  }();
  return files;
}

void timePostings(benchmark::State& state, unsigned threads) {
  const HeaderFiles& files = headerFiles();
  double postings_bytes = 0;
  for (auto _ : state) {
    auto built = threads == 0 ? buildPostingsOnePass(files.views)
                              : buildPostingsParallel(files.views, PostingsBuildOptions{threads, 0, {}});
    if (!built || !built->usable) {
      state.SkipWithError("build failed");
      return;
    }
    const TrigramIndexView& view = built->view;
    postings_bytes = static_cast<double>(view.keys.size() * 12 + view.blob.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files.bytes));
  state.counters["files"] = static_cast<double>(files.texts.size());
  state.counters["content_mib"] = static_cast<double>(files.bytes) / (1 << 20);
  state.counters["postings_per_byte"] = postings_bytes / static_cast<double>(files.bytes);
}

void BM_PostingsOnePass(benchmark::State& state) { timePostings(state, 0); }
void BM_PostingsParallel(benchmark::State& state) { timePostings(state, static_cast<unsigned>(state.range(0))); }
BENCHMARK(BM_PostingsOnePass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PostingsParallel)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace sorvik
