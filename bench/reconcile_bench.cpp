// The reconcile walk of an unchanged warm corpus, the floor every search of
// the service pays, on trees of growing size made from the system's C
// headers (/usr/include/linux, /usr/include/node, /usr/include, and two
// copies of /usr/include), at 1, 2, 4 and 8 workers. Each tree is copied
// into a git repository of its own and committed; each iteration alternates
// three runs over the same files: the reconcile, `find tree -type f -newer
// STAMP` and `git status --porcelain`. Counters: files, the median time of
// each run in ms, and the ratio of the reconcile to each of the others
// (below 1: the reconcile is faster). The page cache is warm after the
// first run.
//
// The change-feed pass: 1, 100 and 10,000 files of a tree rewritten and
// reported as events, alternating with the unchanged full walk (the floor
// the feed avoids). Counters: the median pass and walk in ms and their
// ratio.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "service/kiln/reconcile.h"
#include "service/kiln/warm_corpus.h"

#include "quiet_command.h"

namespace sorvik {
namespace {

using bench::median;
using bench::runQuiet;

namespace fs = std::filesystem;

struct TreeShape {
  const char* label;
  std::vector<const char*> sources;  // copied side by side under tree/
};

const std::vector<TreeShape>& shapes() {
  static const std::vector<TreeShape> made = {
      {"linux", {"/usr/include/linux"}},
      {"node", {"/usr/include/node"}},
      {"include", {"/usr/include"}},
      {"include x2", {"/usr/include", "/usr/include"}},
  };
  return made;
}

// A project holding the copied tree, committed to its own repository, made
// the current directory, with its warm corpus loaded and reconciled once.
struct BenchTree {
  std::string dir;
  std::string stamp;
  std::unique_ptr<WarmCorpus> corpus = std::make_unique<WarmCorpus>();
  bool ok = false;

  explicit BenchTree(const TreeShape& shape) {
    char name[] = "/tmp/reconcile-bench-XXXXXX";
    if (!::mkdtemp(name)) return;
    dir = name;
    std::error_code ec;
    for (std::size_t i = 0; i < shape.sources.size() && !ec; ++i) {
      const std::string copy = dir + "/tree/c" + std::to_string(i);
      fs::create_directories(copy, ec);
      if (!ec) fs::copy(shape.sources[i], copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    }
    if (ec) return;
    if (::chdir(dir.c_str()) != 0) return;
    const std::vector<std::string> git = {"git", "-c", "user.name=bench", "-c", "user.email=bench@localhost"};
    auto with = [&](std::vector<std::string> rest) {
      std::vector<std::string> args = git;
      args.insert(args.end(), rest.begin(), rest.end());
      return args;
    };
    if (!runQuiet(with({"init", "-q"})) || !runQuiet(with({"add", "-A"})) ||
        !runQuiet(with({"commit", "-q", "-m", "tree"})))
      return;
    // Every copied file strictly older than the load's stamp.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stamp = dir + "/.stamp";
    std::ofstream(stamp) << "now\n";
    const std::string_view roots[] = {"tree"};
    if (loadKiln(roots, *corpus) != Error::None) return;
    bool expired = false;
    ok = reconcileFull(*corpus, 0, expired).ok();
  }
  ~BenchTree() {
    corpus.reset();
    std::error_code ec;
    fs::current_path("/", ec);
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

// An unchanged tree adds no live overlay entry. Empty files are left out
// of the kiln, so each has a tombstone, which every reconcile reads again.
bool onlyTombstones(const WarmCorpus& corpus) {
  return std::all_of(corpus.overlay.begin(), corpus.overlay.end(),
                     [](const auto& slot) { return slot.second.tombstone; });
}

// One tree at a time: the benchmarks run tree by tree.
BenchTree& treeFor(std::size_t index) {
  static std::unique_ptr<BenchTree> current;
  static std::size_t current_index = SIZE_MAX;
  if (current_index != index) {
    current.reset();
    current = std::make_unique<BenchTree>(shapes()[index]);
    current_index = index;
  }
  return *current;
}

void BM_UnchangedReconcile(benchmark::State& state) {
  ::setenv("VOKA_NO_CONFIG", "1", 1);
  ::unsetenv("VOKA_DIR");
  const std::size_t index = static_cast<std::size_t>(state.range(0));
  const std::string workers = std::to_string(state.range(1));
  ::setenv("VOKA_WORKERS", workers.c_str(), 1);
  BenchTree& tree = treeFor(index);
  if (!tree.ok) {
    state.SkipWithError("the tree could not be made, committed or loaded");
    return;
  }
  std::vector<double> reconcile_ms, find_ms, git_ms;
  bool all_usable = true;
  for (auto _ : state) {
    const std::uint64_t t0 = monotonicNs();
    bool expired = false;
    const Result<bool> usable = reconcileFull(*tree.corpus, 0, expired);
    const std::uint64_t t1 = monotonicNs();
    const bool found = runQuiet({"find", "tree", "-type", "f", "-newer", tree.stamp});
    const std::uint64_t t2 = monotonicNs();
    const bool statused = runQuiet({"git", "status", "--porcelain"});
    const std::uint64_t t3 = monotonicNs();
    all_usable = all_usable && usable.ok() && *usable && onlyTombstones(*tree.corpus);
    if (!found || !statused) state.SkipWithError("find or git failed");
    reconcile_ms.push_back(msBetween(t0, t1));
    find_ms.push_back(msBetween(t1, t2));
    git_ms.push_back(msBetween(t2, t3));
  }
  if (!all_usable) state.SkipWithError("a reconcile was not usable or read a file as changed");
  const double reconcile = median(reconcile_ms), find = median(find_ms), git = median(git_ms);
  state.counters["files"] = static_cast<double>(tree.corpus->kiln.paths.size());
  state.counters["reconcile_ms"] = reconcile;
  state.counters["find_ms"] = find;
  state.counters["git_ms"] = git;
  state.counters["rec/find"] = find > 0 ? reconcile / find : 0;
  state.counters["rec/git"] = git > 0 ? reconcile / git : 0;
  state.SetLabel(shapes()[index].label);
  ::unsetenv("VOKA_WORKERS");
}

void treesAndWorkers(benchmark::internal::Benchmark* bench) {
  for (std::size_t tree = 0; tree < shapes().size(); ++tree)
    for (int workers : {1, 2, 4, 8}) bench->Args({static_cast<std::int64_t>(tree), workers});
}

BENCHMARK(BM_UnchangedReconcile)->Apply(treesAndWorkers)->Iterations(11)->Unit(benchmark::kMillisecond);

// Rewrites the first `count` files of the corpus with their own bytes and
// reports them, as a watcher would.
bool touchAndReport(BenchTree& tree, std::size_t count) {
  WarmCorpus& corpus = *tree.corpus;
  std::lock_guard guard(corpus.pending.lock);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string path(corpus.kiln.paths[i]);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << corpus.kiln.contents[i];
    if (!out) return false;
    corpus.pending.paths.insert(tree.dir + "/" + path);
  }
  corpus.pending.change_feed_active = true;
  return true;
}

void BM_FeedPass(benchmark::State& state) {
  ::setenv("VOKA_NO_CONFIG", "1", 1);
  ::unsetenv("VOKA_DIR");
  const std::size_t index = static_cast<std::size_t>(state.range(0));
  const std::size_t changed = static_cast<std::size_t>(state.range(1));
  BenchTree& tree = treeFor(index);
  if (!tree.ok || tree.corpus->kiln.paths.size() < changed) {
    state.SkipWithError("the tree could not be made or holds too few files");
    return;
  }
  WarmCorpus& corpus = *tree.corpus;
  std::vector<double> feed_ms, walk_ms;
  bool all_incremental = true;
  for (auto _ : state) {
    state.PauseTiming();
    if (!touchAndReport(tree, changed)) state.SkipWithError("a file could not be rewritten");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    state.ResumeTiming();
    corpus.change_feed = true;
    corpus.feed_seeded = true;
    corpus.fresh = false;
    const std::uint64_t incremental = corpus.incremental_reconciles.load();
    bool expired = false;
    const std::uint64_t t0 = monotonicNs();
    const bool fed = reconcileFull(corpus, 0, expired).ok();
    const std::uint64_t t1 = monotonicNs();
    corpus.change_feed = false;
    const bool walked = reconcileFull(corpus, 0, expired).ok();
    const std::uint64_t t2 = monotonicNs();
    all_incremental = all_incremental && fed && walked && corpus.incremental_reconciles.load() == incremental + 1;
    feed_ms.push_back(msBetween(t0, t1));
    walk_ms.push_back(msBetween(t1, t2));
  }
  if (!all_incremental) state.SkipWithError("a feed pass fell back to the full walk or failed");
  const double feed = median(feed_ms), walk = median(walk_ms);
  state.counters["files"] = static_cast<double>(corpus.kiln.paths.size());
  state.counters["changed"] = static_cast<double>(changed);
  state.counters["feed_ms"] = feed;
  state.counters["walk_ms"] = walk;
  state.counters["feed/walk"] = walk > 0 ? feed / walk : 0;
  state.SetLabel(shapes()[index].label);
}

void treesAndChanges(benchmark::internal::Benchmark* bench) {
  // The linux headers hold fewer than 10,000 files; two copies of
  // /usr/include hold more.
  for (std::int64_t changed : {1, 100}) bench->Args({0, changed});
  for (std::int64_t changed : {1, 100, 10'000}) bench->Args({3, changed});
}

BENCHMARK(BM_FeedPass)->Apply(treesAndChanges)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvik
