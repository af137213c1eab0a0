// Recall of a bare text over a large real tree (a copy of /usr/include, or
// SORVIK_BENCH_TREE): the live road (corpus load, shortlist and pricing) and
// the warm road (aspect scores over a warm generation written for the copy,
// excerpt pricing of the pool), for probes of 200 B and 2 KiB.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "codex/aspects.h"
#include "corpus/corpus_load.h"
#include "kinship/recall.h"
#include "platform/clock.h"
#include "support/voka_writer.h"

namespace sorvik {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kTop = 20;

// The copied tree, made the current directory, with its warm generation.
struct BenchTree {
  std::string root;
  std::string probe_source;  // a real header the probes are cut from

  BenchTree() {
    const char* from = std::getenv("SORVIK_BENCH_TREE");
    const fs::path source = from ? fs::path(from) : fs::path("/usr/include");
    root = (fs::temp_directory_path() / ("sorvik-recall-bench-" + std::to_string(::getpid()))).string();
    fs::create_directories(root);
    fs::copy(source, root, fs::copy_options::recursive | fs::copy_options::skip_symlinks);
    fs::current_path(root);

    testing::VokaGeneration generation;
    generation.docs = testing::readFixtureTree(root);
    generation.roots = {"."};
    testing::writeGeneration(root + "/.voka", generation);
    testing::writeTreeRoot(root + "/.voka", root);
    testing::writeBuiltStamp(root + "/.voka", wallClockNs());

    for (const testing::VokaDocument& doc : generation.docs)
      if (doc.path == "stdio.h" || (probe_source.empty() && doc.text.size() > 16'384)) probe_source = doc.text;
  }
  ~BenchTree() {
    std::error_code ec;
    fs::current_path("/", ec);
    fs::remove_all(root, ec);
  }

  // A pasted-and-edited passage of a real header.
  std::string probe(std::size_t length) const {
    std::string out = probe_source.substr(4'000, length);
    for (std::size_t at = 50; at < out.size(); at += 180) out[at] = '#';
    return out;
  }
};

const BenchTree& tree() {
  static const BenchTree instance;
  return instance;
}

void BM_RecallLive(benchmark::State& state) {
  const std::string probe = tree().probe(static_cast<std::size_t>(state.range(0)));
  const std::vector<std::string_view> roots = {"."};
  std::size_t files = 0, rows = 0;
  for (auto _ : state) {
    auto corpus = loadCorpus(roots);
    auto ranked = rankByCodingGain(corpus->texts, probe, kTop);
    files = corpus->texts.size();
    rows = ranked->size();
  }
  state.counters["files"] = static_cast<double>(files);
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_RecallLive)->Arg(200)->Arg(2048)->Unit(benchmark::kMillisecond)->Iterations(3);

// The live road's query phase alone: shortlist and pricing over loaded
// texts; a probe of 7 bytes takes the verbatim rule.
void BM_RecallLiveRankOnly(benchmark::State& state) {
  const std::string probe = tree().probe(static_cast<std::size_t>(state.range(0)));
  const std::vector<std::string_view> roots = {"."};
  auto corpus = loadCorpus(roots);
  for (auto _ : state) benchmark::DoNotOptimize(rankByCodingGain(corpus->texts, probe, kTop));
}
BENCHMARK(BM_RecallLiveRankOnly)->Arg(7)->Arg(200)->Arg(2048)->Unit(benchmark::kMillisecond);

// The live road's index phase: the corpus load.
void BM_RecallLiveLoad(benchmark::State& state) {
  tree();
  const std::vector<std::string_view> roots = {"."};
  for (auto _ : state) benchmark::DoNotOptimize(loadCorpus(roots));
}
BENCHMARK(BM_RecallLiveLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RecallWarm(benchmark::State& state) {
  const std::string probe = tree().probe(static_cast<std::size_t>(state.range(0)));
  std::size_t candidates = 0, rows = 0;
  for (auto _ : state) {
    auto scores = openAspectScores(probe, {}, kEveryAspect);
    if (!scores || !*scores) {
      state.SkipWithError("no warm answer");
      return;
    }
    const std::vector<ScoredFile> scored = collectScoredFiles(**scores);
    auto ranked = rankWarmFiles(**scores, scored, probe, kTop);
    candidates = scored.size();
    rows = ranked->size();
  }
  state.counters["candidates"] = static_cast<double>(candidates);
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_RecallWarm)->Arg(200)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvik
