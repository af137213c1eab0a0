// Corpus load over a repository whose .gitignore holds many long, star-heavy
// rules of the form "**/**/.../**/*a*a...*a*b<N>" (about 244 bytes each)
// that match none of its 100 files, whose paths are rich in 'a'. Reports the
// time of one whole load (walk, ignore decisions, reads) against the number
// of such rules, on the parallel and the serial road: the cost must grow
// with the rules no faster than linearly, and stay small. The "tailless"
// rules ("...*a*z<N>*") pass every cheap test on these paths, so each is run
// in full against each path.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "corpus/corpus_load.h"
#include "corpus/corpus_walk.h"
#include "support/hostile_ignore.h"

namespace sorvik {
namespace {

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A scratch repository with the rules at its top and in one subdirectory,
// made the current directory while the benchmark runs.
class HostileTree {
 public:
  HostileTree(int rules, bool tail) {
    std::string pattern = std::filesystem::temp_directory_path() / "sorvik-bench-XXXXXX";
    root_ = ::mkdtemp(pattern.data());
    std::filesystem::create_directories(root_ / ".git");
    writeFile(root_ / ".gitignore", testing::hostileIgnoreRules(rules, tail));
    writeFile(root_ / "src/aaaaaaaaaa/.gitignore", testing::hostileIgnoreRules(rules, tail));
    const std::string name(200, 'a');
    for (int i = 0; i < 100; ++i) {
      const char* dir = i % 2 == 0 ? "src/aaaaaaaaaa/" : "lib/aaaaaaaaaaaaaaa/";
      writeFile(root_ / (dir + name + "_" + std::to_string(i) + ".c"), "int x;\n");
    }
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
    ::setenv("VOKA_NO_CONFIG", "1", 1);
    ::setenv("HOME", root_.c_str(), 1);
    ::unsetenv("VOKA_WORKERS");
    ::unsetenv("VOKA_NO_COMPACT");
  }
  ~HostileTree() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(root_);
  }

 private:
  std::filesystem::path root_, previous_;
};

void timeLoad(benchmark::State& state, bool serial, bool tail = true) {
  HostileTree tree(static_cast<int>(state.range(0)), tail);
  if (serial) ::setenv("VOKA_NO_PARALLEL_LOAD", "1", 1);
  const std::string_view roots[] = {"."};
  std::size_t files = 0;
  for (auto _ : state) {
    auto corpus = loadCorpus(roots);
    if (!corpus) {
      state.SkipWithError("load failed");
      break;
    }
    files = corpus->paths.size();
  }
  ::unsetenv("VOKA_NO_PARALLEL_LOAD");
  if (files != 100) state.SkipWithError("the rules must leave all 100 files");
  state.counters["rules"] = static_cast<double>(state.range(0));
}

void BM_HostileIgnoreParallel(benchmark::State& state) { timeLoad(state, false); }
void BM_HostileIgnoreSerial(benchmark::State& state) { timeLoad(state, true); }
void BM_TaillessIgnoreSerial(benchmark::State& state) { timeLoad(state, true, false); }

BENCHMARK(BM_HostileIgnoreParallel)
    ->Arg(10)->Arg(100)->Arg(500)->Arg(2000)->ArgName("rules")
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostileIgnoreSerial)
    ->Arg(10)->Arg(100)->Arg(500)->Arg(2000)->ArgName("rules")
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TaillessIgnoreSerial)
    ->Arg(10)->Arg(100)->Arg(500)->Arg(2000)->ArgName("rules")
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace sorvik
