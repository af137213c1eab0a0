// The collect walk of the walk-and-search workers (every admitted file with
// both time stamps, as the reconcile walk runs it) over the system's C
// headers, at 1, 2, 4 and 8 workers. Each iteration alternates three runs
// over the same tree: the collect walk, the changed-files walk of the corpus
// (walkChangedFiles since a stamp taken now, which also reads every file's
// times) and `find TREE -type f -newer STAMP`. Counters: files/s of the
// collect walk, and the median time of each run in ms with the ratio of the
// walk to the others (below 1: the walk is faster). The page cache is warm
// after the first run.
#include <benchmark/benchmark.h>


#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corpus/changed_files.h"
#include "corpus/corpus_walk.h"
#include "corpus/ignore_matcher.h"
#include "platform/clock.h"
#include "service/walk/collect_walk.h"

#include "quiet_command.h"

namespace sorvik {
namespace {

using bench::median;

constexpr const char* kTree = "/usr/include";

// One collect walk with `workers` workers; the number of files collected.
std::size_t collectWalk(std::size_t workers) {
  const std::string_view roots[] = {kTree};
  const IgnoreMatcher matcher = buildIgnoreMatcher(WalkOptions{}, roots);
  WalkJob root = makeWalkRootJob(kTree);
  auto walk = runCollectWalk(std::span<WalkJob>(&root, 1), matcher, nullptr, workers);
  return walk ? walk->files.size() : 0;
}

// `find TREE -type f -newer STAMP`, its output dropped; false when it failed.
bool runFind(const std::string& stamp) { return bench::runQuiet({"find", kTree, "-type", "f", "-newer", stamp}); }

void BM_CollectWalk(benchmark::State& state) {
  ::setenv("VOKA_NO_CONFIG", "1", 1);
  ::unsetenv("VOKA_WORKERS");
  const std::size_t workers = static_cast<std::size_t>(state.range(0));
  const std::string stamp = (std::filesystem::temp_directory_path() / "sorvik-walk-bench-stamp").string();
  std::ofstream(stamp) << "now\n";
  const std::int64_t since = wallClockNs();
  const std::string_view roots[] = {kTree};
  collectWalk(workers);  // warm the page cache

  std::vector<double> walk_ms, changed_ms, find_ms;
  std::size_t files = 0;
  for (auto _ : state) {
    std::uint64_t t0 = monotonicNs();
    files = collectWalk(workers);
    std::uint64_t t1 = monotonicNs();
    ChangedFiles changed;
    benchmark::DoNotOptimize(walkChangedFiles(roots, since, changed));
    std::uint64_t t2 = monotonicNs();
    if (!runFind(stamp)) state.SkipWithError("find failed");
    std::uint64_t t3 = monotonicNs();
    walk_ms.push_back(msBetween(t0, t1));
    changed_ms.push_back(msBetween(t1, t2));
    find_ms.push_back(msBetween(t2, t3));
  }
  std::filesystem::remove(stamp);
  const double walk = median(walk_ms), changed = median(changed_ms), find = median(find_ms);
  state.counters["files"] = static_cast<double>(files);
  state.counters["files/s"] = walk > 0 ? static_cast<double>(files) / (walk / 1e3) : 0;
  state.counters["walk_ms"] = walk;
  state.counters["changed_ms"] = changed;
  state.counters["find_ms"] = find;
  state.counters["walk/changed"] = changed > 0 ? walk / changed : 0;
  state.counters["walk/find"] = find > 0 ? walk / find : 0;
  state.SetLabel(kTree);
}

BENCHMARK(BM_CollectWalk)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvik
