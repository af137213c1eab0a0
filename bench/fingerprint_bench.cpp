// Fingerprint throughput on real source: the system's C headers (or the
// directory in SORVIK_BENCH_ROOT). Sketch, silhouette and fragment figures
// are per core; the distance figures are per pair.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fingerprint/byte_sketch.h"
#include "fingerprint/fingerprint_parallel.h"
#include "fingerprint/silhouette.h"
#include "fingerprint/sketch_distance.h"
#include "corpus/function_units.h"
#include "platform/fs.h"

namespace sorvik {
namespace {

// Size cap handed to readWholeFile for each file read.
constexpr std::uint64_t kMaxFile = 4'194'303;
// Collecting stops once the sample holds 48 × 2^20 bytes of text.
constexpr std::uint64_t kSampleBytes = 48u << 20;

// The sampled files as owned strings plus views of them. texts[i] and paths[i] describe the same
// file.
struct Sample {
  std::vector<std::string> owned_texts;
  std::vector<std::string> owned_paths;
  std::vector<std::string_view> texts;
  std::vector<std::string_view> paths;
  std::uint64_t bytes = 0;
};

// Depth first over dir, sorted by name, so the sample is the same set in the same order each run.
// Files that fail to read, are empty, or have a NUL in their first 8192 bytes are left out.
void collect(const std::string& dir, Sample& sample) {
  Result<std::vector<DirEntry>> entries = listDirectory(dir);
  if (!entries) return;
  std::sort(entries->begin(), entries->end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  for (const DirEntry& entry : *entries) {
    // Checked before each entry and in every nested call, so the walk stops soon after the limit.
    // It can pass the limit by the size of the last file added.
    if (sample.bytes >= kSampleBytes) return;
    std::string path = dir + "/" + entry.name;
    if (entry.kind == FileKind::Directory) {
      collect(path, sample);
    } else if (entry.kind == FileKind::File) {
      Result<std::string> text = readWholeFile(path, kMaxFile);
      if (!text || text->empty()) continue;
      if (text->find('\0') < std::min<std::size_t>(text->size(), 8192)) continue;
      sample.bytes += text->size();
      sample.owned_texts.push_back(std::move(*text));
      sample.owned_paths.push_back(path);
    }
  }
}

// Loaded once on first use. The views are taken after all strings are in place, so vector growth
// cannot move strings under them.
const Sample& sample() {
  static const Sample loaded = [] {
    Sample s;
    const char* root = std::getenv("SORVIK_BENCH_ROOT");
    collect(root != nullptr ? root : "/usr/include", s);
    s.texts.assign(s.owned_texts.begin(), s.owned_texts.end());
    s.paths.assign(s.owned_paths.begin(), s.owned_paths.end());
    return s;
  }();
  return loaded;
}

// Returns false, with the benchmark skipped, when no file was admitted.
bool ready(benchmark::State& state) {
  if (!sample().texts.empty()) return true;
  state.SkipWithError("no source files found");
  return false;
}

// Bytes per iteration are the whole sample's bytes, so throughput compares directly between
// benchmarks over the same sample.
void reportBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample().bytes));
  state.counters["files"] = static_cast<double>(sample().texts.size());
}

void BM_ByteSketch(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state)
    for (std::string_view text : sample().texts) benchmark::DoNotOptimize(computeByteSketch(text));
  reportBytes(state);
}
BENCHMARK(BM_ByteSketch)->Unit(benchmark::kMillisecond);

void BM_Silhouette(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state)
    for (std::string_view text : sample().texts) benchmark::DoNotOptimize(computeSilhouette(text));
  reportBytes(state);
}
BENCHMARK(BM_Silhouette)->Unit(benchmark::kMillisecond);

// Both fingerprints of every text on all processors.
void BM_FingerprintsParallel(benchmark::State& state) {
  if (!ready(state)) return;
  // Result vectors are sized once outside the loop and refilled each iteration, so allocation is
  // not timed.
  std::vector<ByteSketch> sketches(sample().texts.size());
  std::vector<Silhouette> silhouettes(sample().texts.size());
  for (auto _ : state) {
    computeSketchesParallel(sample().texts, sketches);
    computeSilhouettesParallel(sample().texts, silhouettes);
  }
  reportBytes(state);
}
// Real time, because the work spreads over threads and the main thread's CPU time alone would
// understate it.
BENCHMARK(BM_FingerprintsParallel)->Unit(benchmark::kMillisecond)->UseRealTime();

// Unit extraction alone, then the fragment set with its silhouettes.
void BM_FunctionUnits(benchmark::State& state) {
  if (!ready(state)) return;
  std::vector<FunctionUnit> units;
  for (auto _ : state) {
    // Cleared each pass, so units holds one pass's output and the count reported is per pass
    // rather than a sum.
    units.clear();
    for (std::size_t i = 0; i < sample().texts.size(); ++i)
      extractFunctionUnits(sample().paths[i], sample().texts[i], units);
    benchmark::DoNotOptimize(units.data());
  }
  reportBytes(state);
  state.counters["units"] = static_cast<double>(units.size());
}
BENCHMARK(BM_FunctionUnits)->Unit(benchmark::kMillisecond);

void BM_BuildFragments(benchmark::State& state) {
  if (!ready(state)) return;
  auto processors = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    FragmentSet set = buildFragments(sample().texts, sample().paths, processors);
    benchmark::DoNotOptimize(set.ranges.data());
  }
  reportBytes(state);
}
// The arguments are the processor counts passed to buildFragments: 1 and 16.
BENCHMARK(BM_BuildFragments)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Pairs of full fingerprints from neighbouring headers (k = 128: byte
// sketches, k = 256: silhouettes); the second argument is the cutoff in
// hundredths (100: no early exit).
struct Pairs {
  // a[i] and b[i] form one pair: the fingerprints of two neighbouring admitted files.
  std::vector<std::vector<std::uint64_t>> a, b;
};

const Pairs& pairsFor(std::size_t k) {
  // One cache per size, index 0 for k = 128 and index 1 for k = 256, filled on the first call that
  // finds it empty.
  static Pairs by_k[2];
  Pairs& pairs = by_k[k == 256];
  if (!pairs.a.empty()) return pairs;
  std::vector<std::vector<std::uint64_t>> full;
  for (std::string_view text : sample().texts) {
    if (k == 128) {
      Result<ByteSketch> sketch = computeByteSketch(text);
      // Only full fingerprints, whose count equals k, are kept, so both sides of every pair have
      // the same length.
      if (sketch && sketch->count == k) full.emplace_back(sketch->view().begin(), sketch->view().end());
    } else {
      Silhouette silhouette = computeSilhouette(text);
      if (silhouette.count == k) full.emplace_back(silhouette.view().begin(), silhouette.view().end());
    }
    // At most 2048 fingerprints are taken, giving up to 2047 pairs.
    if (full.size() >= 2048) break;
  }
  // Each fingerprint pairs with the next: from f0, f1, f2 come (f0, f1) and (f1, f2).
  for (std::size_t i = 0; i + 1 < full.size(); ++i) {
    pairs.a.push_back(full[i]);
    pairs.b.push_back(full[i + 1]);
  }
  return pairs;
}

void BM_SketchDistance(benchmark::State& state) {
  if (!ready(state)) return;
  const Pairs& pairs = pairsFor(static_cast<std::size_t>(state.range(0)));
  if (pairs.a.empty()) {
    state.SkipWithError("no full fingerprints");
    return;
  }
  // The cutoff as a fraction: an argument of 50 gives 0.5.
  double cutoff = static_cast<double>(state.range(1)) / 100.0;
  std::size_t accepted = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < pairs.a.size(); ++i) {
      std::optional<double> d = sketchDistance(pairs.a[i], pairs.b[i], cutoff);
      // Counts pairs for which sketchDistance returned a value, summed over every iteration.
      // Divided below by all pairs run, this gives the share accepted at this cutoff.
      accepted += d.has_value();
      benchmark::DoNotOptimize(d);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pairs.a.size()));
  // An inverted rate counter, turning pairs per second into time per pair.
  state.counters["ns_per_pair"] = benchmark::Counter(
      static_cast<double>(state.iterations() * pairs.a.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["accepted"] =
      static_cast<double>(accepted) / static_cast<double>(state.iterations() * pairs.a.size());
}
// Every size with every cutoff, six runs in all.
BENCHMARK(BM_SketchDistance)->ArgsProduct({{128, 256}, {100, 50, 20}});

}  // namespace
}  // namespace sorvik
