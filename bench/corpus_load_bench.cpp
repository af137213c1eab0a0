// Corpus load throughput on large real trees every Debian machine has: the
// system's C headers and the Python standard library. Reports files/s and
// MB/s (10^6 bytes) for the parallel load at 1, 2, 4 and 8 workers (its CPU
// column the whole process's processor time, every worker's), for the
// serial load, and for a plain read of the same file list (the floor that
// walking and admission add to). The page cache is warm after the first
// iteration, so the figures measure the program, not the disk. The
// compaction that ends every load is also timed on its own.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "corpus/corpus_load.h"
#include "corpus/corpus_walk.h"
#include "platform/fs.h"

namespace sorvik {
namespace {

const char* const kTrees[] = {"/usr/include", "/usr/lib/python3.11"};

void setCounters(benchmark::State& state, std::uint64_t files, std::uint64_t bytes) {
  auto rate = benchmark::Counter::kIsRate;
  state.counters["files/s"] = benchmark::Counter(static_cast<double>(files), rate);
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, rate);
  state.counters["files"] = benchmark::Counter(static_cast<double>(files),
                                               benchmark::Counter::kAvgIterations);
}

// Fixes the environment and reads the tree once so that every benchmark,
// the first included, starts with the tree in the page cache.
void prepare(std::string_view tree) {
  ::setenv("VOKA_NO_CONFIG", "1", 1);
  ::unsetenv("VOKA_NO_PARALLEL_LOAD");
  ::unsetenv("VOKA_NO_COMPACT");
  ::unsetenv("VOKA_WORKERS");
  const std::string_view roots[] = {tree};
  benchmark::DoNotOptimize(loadCorpusSerial(roots).ok());
}

// Loads the tree with one environment switch set for the duration.
void timeLoad(benchmark::State& state, const char* variable, const std::string& value) {
  const std::string_view roots[] = {kTrees[state.range(0)]};
  prepare(roots[0]);
  ::setenv(variable, value.c_str(), 1);
  std::uint64_t files = 0, bytes = 0;
  for (auto _ : state) {
    auto corpus = loadCorpus(roots);
    if (!corpus) {
      state.SkipWithError("load failed");
      break;
    }
    files += corpus->paths.size();
    bytes += corpus->total_bytes;
  }
  ::unsetenv(variable);
  state.SetLabel(kTrees[state.range(0)]);
  setCounters(state, files, bytes);
}

void BM_LoadParallel(benchmark::State& state) { timeLoad(state, "VOKA_WORKERS", std::to_string(state.range(1))); }

// The serial road of the same load (compaction included).
void BM_LoadSerial(benchmark::State& state) { timeLoad(state, "VOKA_NO_PARALLEL_LOAD", "1"); }

// One thread reading every admitted file of the tree by path, nothing else.
void BM_PlainReadOfTheSameList(benchmark::State& state) {
  const std::string_view roots[] = {kTrees[state.range(0)]};
  prepare(roots[0]);
  auto corpus = loadCorpus(roots);
  if (!corpus) {
    state.SkipWithError("load failed");
    return;
  }
  std::vector<std::string> paths(corpus->paths.begin(), corpus->paths.end());
  deinitLoadedCorpus(*corpus);
  std::uint64_t files = 0, bytes = 0;
  for (auto _ : state) {
    for (const std::string& path : paths) {
      auto text = readWholeFile(path);
      if (!text) continue;
      benchmark::DoNotOptimize(text->data());
      ++files;
      bytes += text->size();
    }
  }
  state.SetLabel(kTrees[state.range(0)]);
  setCounters(state, files, bytes);
}

// The compaction alone: a scattered parallel load (not timed), then the copy
// of every text and path into one block.
void BM_CompactAfterParallelLoad(benchmark::State& state) {
  const std::string_view roots[] = {kTrees[state.range(0)]};
  prepare(roots[0]);
  std::uint64_t files = 0, bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ::setenv("VOKA_NO_COMPACT", "1", 1);
    auto corpus = loadCorpus(roots);
    ::unsetenv("VOKA_NO_COMPACT");
    if (!corpus) {
      state.SkipWithError("load failed");
      break;
    }
    state.ResumeTiming();
    compactCorpus(*corpus);
    files += corpus->paths.size();
    bytes += corpus->total_bytes;
  }
  state.SetLabel(kTrees[state.range(0)]);
  setCounters(state, files, bytes);
}

BENCHMARK(BM_LoadParallel)
    ->ArgsProduct({{0, 1}, {1, 2, 4, 8}})
    ->ArgNames({"tree", "workers"})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_LoadSerial)->Arg(0)->Arg(1)->ArgName("tree")->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CompactAfterParallelLoad)->Arg(0)->Arg(1)->ArgName("tree")
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadOfTheSameList)->Arg(0)->Arg(1)->ArgName("tree")
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace sorvik
