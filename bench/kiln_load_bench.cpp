// The warm corpus load on the system's C headers (/usr/include, every file,
// as the search service would hold it): without a content shard, and with a
// shard that holds every file unchanged, beside the program's parallel
// corpus load of the same tree (which admits text files only). Reports
// files/s, MB/s (10^6 bytes) and the resident set after the load. The tree
// is in the page cache after the first iteration, so the figures measure
// the program, not the disk.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "corpus/corpus_load.h"
#include "platform/clock.h"
#include "proc_status.h"
#include "service/kiln/warm_corpus.h"
#include "support/voka_writer.h"

namespace sorvik {
namespace {

constexpr std::string_view kTree = "/usr/include";

// A project of its own, made the current directory for the whole run, whose
// state directory holds the shard. The tree is named by its absolute path,
// which is also the shard's key for each file.
struct BenchProject {
  std::string dir;
  std::string state;
  std::string shard;

  BenchProject() {
    char name[] = "/tmp/kiln-bench-XXXXXX";
    dir = ::mkdtemp(name) ? name : "/tmp";
    state = dir + "/.voka";
    shard = state + "/content.shard";
    std::filesystem::create_directories(state);
    testing::writeTreeRoot(state, dir);
    if (::chdir(dir.c_str()) != 0) std::abort();
    ::setenv("VOKA_NO_CONFIG", "1", 1);
    ::unsetenv("VOKA_DIR");
    ::unsetenv("VOKA_NO_KILN");

    // The shard of every file as a load without one reads it.
    WarmCorpus corpus;
    const std::string_view roots[] = {kTree};
    if (loadKiln(roots, corpus) != Error::None) std::abort();
    std::vector<testing::VokaDocument> docs;
    for (std::size_t i = 0; i < corpus.kiln.paths.size(); ++i)
      docs.push_back({std::string(corpus.kiln.paths[i]), std::string(corpus.kiln.contents[i])});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    testing::writeContentShard(state, docs, wallClockNs());
    std::filesystem::rename(shard, shard + ".off");
  }
  ~BenchProject() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void useShard(bool on) const {
    std::error_code ec;
    if (on) std::filesystem::rename(shard + ".off", shard, ec);
    else std::filesystem::rename(shard, shard + ".off", ec);
  }
};

const BenchProject& project() {
  static const BenchProject made;
  return made;
}

// The resident set before a load and while its result is alive.
struct Resident {
  double before_mib = 0;
  double after_mib = 0;
};

void setCounters(benchmark::State& state, std::uint64_t files, std::uint64_t bytes, Resident rss) {
  const auto rate = benchmark::Counter::kIsRate;
  state.counters["files/s"] = benchmark::Counter(static_cast<double>(files), rate);
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, rate);
  state.counters["files"] = benchmark::Counter(static_cast<double>(files), benchmark::Counter::kAvgIterations);
  state.counters["rss_after_mib"] = rss.after_mib;
  state.counters["rss_added_mib"] = rss.after_mib - rss.before_mib;
}

void timeKilnLoad(benchmark::State& state, bool with_shard) {
  project().useShard(with_shard);
  const std::string_view roots[] = {kTree};
  std::uint64_t files = 0, bytes = 0, reused = 0;
  Resident rss;
  for (auto _ : state) {
    rss.before_mib = bench::procStatusMib("VmRSS:");
    auto corpus = std::make_unique<WarmCorpus>();
    if (loadKiln(roots, *corpus) != Error::None) {
      state.SkipWithError("load failed");
      return;
    }
    rss.after_mib = bench::procStatusMib("VmRSS:");
    files += corpus->kiln.paths.size();
    bytes += corpus->kiln.total_bytes;
    for (std::uint32_t id : corpus->kiln.shard.kiln_ids) reused += id != kNotTaken;
    state.PauseTiming();
    corpus.reset();
    state.ResumeTiming();
  }
  project().useShard(false);
  setCounters(state, files, bytes, rss);
  state.counters["from_shard"] = benchmark::Counter(static_cast<double>(reused), benchmark::Counter::kAvgIterations);
}

void BM_KilnLoadWithoutShard(benchmark::State& state) { timeKilnLoad(state, false); }
void BM_KilnLoadWithShard(benchmark::State& state) { timeKilnLoad(state, true); }

void BM_CorpusLoadSameTree(benchmark::State& state) {
  project();
  const std::string_view roots[] = {kTree};
  std::uint64_t files = 0, bytes = 0;
  Resident rss;
  for (auto _ : state) {
    rss.before_mib = bench::procStatusMib("VmRSS:");
    auto corpus = loadCorpus(roots);
    if (!corpus) {
      state.SkipWithError("load failed");
      return;
    }
    rss.after_mib = bench::procStatusMib("VmRSS:");
    files += corpus->paths.size();
    bytes += corpus->total_bytes;
    state.PauseTiming();
    deinitLoadedCorpus(*corpus);
    state.ResumeTiming();
  }
  setCounters(state, files, bytes, rss);
}

// Run with --benchmark_enable_random_interleaving=true so that the three
// alternate and a busy machine weighs on all of them alike.
BENCHMARK(BM_KilnLoadWithoutShard)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_KilnLoadWithShard)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_CorpusLoadSameTree)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

}  // namespace
}  // namespace sorvik
