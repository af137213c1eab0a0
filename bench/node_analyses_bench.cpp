// The node analyses on patterns at the parser's limits: shared graphs with
// 10^9 paths and chains 100,000 atoms long, lowered (interning, rewrite,
// facts) and run through both class-run analyses. Each pattern is parsed
// once outside the timed loop.
#include <benchmark/benchmark.h>

#include <string>

#include "regex/analysis/class_run.h"
#include "regex/analysis/lower_node_tree.h"
#include "regex/syntax/parse_regex.h"

namespace sorvik {
namespace {

std::string limitPattern(int which) {
  switch (which) {
    case 0: return "((a{1000}){1000}){1000}";
    case 1: return std::string(100000, 'a');
    case 2: {
      std::string pairs;
      for (int i = 0; i < 50000; ++i) pairs += "ab";
      return pairs;
    }
    default: return std::string(999, '(') + "[a-z]+" + std::string(999, ')');
  }
}

const char* const kNames[] = {"nested_{1000}x3", "100000_same_atoms", "100000_mixed_atoms", "999_groups"};

void runAnalyses(benchmark::State& state, bool classRun) {
  const int which = static_cast<int>(state.range(0));
  RegexFlags flags;
  flags.ignore_case = state.range(1) != 0;
  RegexArena arena;
  Result<RegexNode*> root = parseRegex(arena, limitPattern(which), flags);
  if (!root) {
    state.SkipWithError("pattern did not parse");
    return;
  }
  state.SetLabel(std::string(kNames[which]) + (flags.ignore_case ? " -i" : ""));
  for (auto _ : state) {
    if (classRun) {
      benchmark::DoNotOptimize(classRunOf(**root));
      benchmark::DoNotOptimize(classRepetitionOf(**root));
    } else {
      Result<LoweredTree> tree = lowerNodeTree(**root);
      benchmark::DoNotOptimize(tree.ok());
    }
  }
}

void BM_LowerNodeTree(benchmark::State& state) { runAnalyses(state, false); }
void BM_ClassRunAnalyses(benchmark::State& state) { runAnalyses(state, true); }

BENCHMARK(BM_LowerNodeTree)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassRunAnalyses)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvik
