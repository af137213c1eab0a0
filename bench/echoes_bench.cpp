// The survey of `echoes` on real source: the system's C headers (or the
// directory in SORVIK_BENCH_ROOT), fingerprinted once. Candidate edges and
// families over every file, and the distinct shape's nearest-miss search on
// 1, 2 and 8 threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fingerprint/fingerprint_parallel.h"
#include "kinship/echoes_candidates.h"
#include "kinship/echoes_shapes.h"
#include "platform/fs.h"

namespace sorvik {
namespace {

// Size cap handed to readWholeFile for every file in the survey.
constexpr std::uint64_t kMaxFile = 4'194'303;

// Holds the surveyed files' texts and paths, views of them, their fingerprints, and the scope that
// the echoes calls read. Index i refers to the same file in every vector.
struct Survey {
  std::vector<std::string> owned_paths;
  std::vector<std::string> texts;
  // Views into owned_paths. They are assigned only after collecting ends, so no later growth of
  // owned_paths can move the strings under them.
  std::vector<std::string_view> paths;
  std::vector<ByteSketch> sketches;
  std::vector<Silhouette> silhouettes;
  ResolvedScope scope;
  EchoEdges edges;  // on twins, the default channel
};

// Walks dir depth first with entries sorted by name, so file order, and with it every index, is
// the same from run to run. A listing or read failure drops that entry silently, and entries that
// are neither directories nor files are ignored.
void collect(const std::string& dir, Survey& survey) {
  Result<std::vector<DirEntry>> entries = listDirectory(dir);
  if (!entries) return;
  std::sort(entries->begin(), entries->end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  for (const DirEntry& entry : *entries) {
    std::string path = dir + "/" + entry.name;
    if (entry.kind == FileKind::Directory) {
      collect(path, survey);
    } else if (entry.kind == FileKind::File) {
      Result<std::string> text = readWholeFile(path, kMaxFile);
      if (!text || text->empty()) continue;
      // Skips files with a NUL in their first 8192 bytes. find returns npos when there is none,
      // which is never below the bound. A NUL at byte 100 skips the file; one at byte 9000 keeps
      // it.
      if (text->find('\0') < std::min<std::size_t>(text->size(), 8192)) continue;
      survey.texts.push_back(std::move(*text));
      survey.owned_paths.push_back(path);
    }
  }
}

// Default admission settings with only the channel changed.
AdmissionSettings settingsOn(std::uint8_t code) {
  AdmissionSettings settings;
  settings.channel = code;
  return settings;
}

// Built on first use and shared by every benchmark: reading, both fingerprints and the twins edges
// are computed once, outside every timed loop.
Survey& survey() {
  static Survey loaded = [] {
    Survey s;
    const char* root = std::getenv("SORVIK_BENCH_ROOT");
    collect(root != nullptr ? root : "/usr/include", s);
    s.paths.assign(s.owned_paths.begin(), s.owned_paths.end());
    std::vector<std::string_view> texts(s.texts.begin(), s.texts.end());
    s.sketches.resize(texts.size());
    s.silhouettes.resize(texts.size());
    computeSketchesParallel(texts, s.sketches);
    computeSilhouettesParallel(texts, s.silhouettes);
    s.scope.labels = s.paths;
    s.scope.paths = s.paths;
    s.scope.sketches = s.sketches;
    s.scope.silhouettes = s.silhouettes;
    // The twins edges are kept here for BM_NearestMiss, which then times only the search over
    // them.
    s.edges = collectEchoEdges(s.scope, settingsOn(channel::kTwins));
    return s;
  }();
  return loaded;
}

void BM_CollectEdges(benchmark::State& state) {
  Survey& s = survey();
  const std::uint8_t code = static_cast<std::uint8_t>(state.range(0));
  std::size_t edges = 0;
  // Times edge collection on the channel given as the argument. The edge count reported is the
  // last iteration's.
  for (auto _ : state) edges = collectEchoEdges(s.scope, settingsOn(code)).edges.size();
  state.counters["units"] = static_cast<double>(s.paths.size());
  state.counters["edges"] = static_cast<double>(edges);
}
BENCHMARK(BM_CollectEdges)->Arg(channel::kCopies)->Arg(channel::kTwins)->Arg(channel::kAny)->Unit(benchmark::kMillisecond);

void BM_Families(benchmark::State& state) {
  Survey& s = survey();
  // Edges on copies are collected once before the loop, so only family building is timed.
  EchoEdges edges = collectEchoEdges(s.scope, settingsOn(channel::kCopies));
  std::size_t families = 0;
  for (auto _ : state)
    families = buildEchoFamilies(edges.edges, s.paths.size(), unitTablesOf(s.scope), channel::kCopies, 2).size();
  state.counters["families"] = static_cast<double>(families);
}
BENCHMARK(BM_Families)->Unit(benchmark::kMillisecond);

void BM_NearestMiss(benchmark::State& state) {
  Survey& s = survey();
  const unsigned threads = static_cast<unsigned>(state.range(0));
  std::size_t distinct = 0;
  for (auto _ : state)
    distinct = findDistinctUnits(s.edges.edges, s.edges.keep, unitTablesOf(s.scope), threads).size();
  state.counters["distinct"] = static_cast<double>(distinct);
  state.counters["units"] = static_cast<double>(s.paths.size());
}
// Real time, since the search runs on several threads and CPU time would not show the wall-clock
// gain from adding them.
BENCHMARK(BM_NearestMiss)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace sorvik
