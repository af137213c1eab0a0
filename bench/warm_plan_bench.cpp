// The warm plan on a tree of C headers held as a warm corpus: per query,
// the plan's latency and the share of files it keeps (candidates/N) by
// default, without the cover tier (VOKA_NO_COVER), without the crest
// sieve (VOKA_NO_CREST) and without both; then the files that hold a
// match, found by testing the candidates' contents, beside `grep -rl` and
// `git grep --no-index -l` over the same tree, in alternating runs
// (medians). `agree` is 1 when the file sets are the same (grep's limited
// to the files the corpus holds). Run through bench/warm_plan_bench.sh,
// which copies the headers into a project of its own; SORVIK_WARM_TREE
// names the tree (default /usr/include). The crest sieve is also timed on
// its own over every file of the tree.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "match/compile_pattern.h"
#include "match/drivers/pattern_scratch.h"
#include "match/drivers/pattern_test.h"
#include "regex/compiled_teardown.h"
#include "service/plan/warm_plan.h"
#include "quiet_command.h"

extern char** environ;

namespace sorvik {
namespace {

using bench::median;

std::string treeRoot() {
  const char* tree = std::getenv("SORVIK_WARM_TREE");
  return tree != nullptr && *tree != '\0' ? tree : "/usr/include";
}

const WarmCorpus& corpus() {
  static const std::unique_ptr<WarmCorpus> loaded = [] {
    auto made = std::make_unique<WarmCorpus>();
    ::unsetenv("VOKA_NO_COVER");
    ::unsetenv("VOKA_NO_CREST");
    const std::string root = treeRoot();
    const std::string_view roots[] = {root};
    if (loadKiln(roots, *made) != Error::None) std::abort();
    return made;
  }();
  return *loaded;
}

struct Query {
  const char* name;
  const char* pattern;
  const char* options;  // i: ignore case, F: fixed string
  const char* grep_flags;
};

const Query kQueries[] = {
    {"literal_EXIT_FAILURE", "EXIT_FAILURE", "F", "-F"},
    {"literal_pthread_mutex_lock", "pthread_mutex_lock", "F", "-F"},
    {"literal_sched_setaffinity", "sched_setaffinity", "F", "-F"},
    {"literal_-i_mutex", "mutex", "Fi", "-iF"},
    {"alternation_errno_names", "EPERM|ENOENT|ESRCH", "", "-E"},
    {"struct_open_brace", "struct [a-z_]+ \\{", "", "-E"},
    {"signed_types", "(unsigned|signed) (int|char)", "", "-E"},
    {"attribute_call", "__attribute__\\s*\\(\\(", "", "-E"},
    {"extern_void", "extern.*\\(void\\)", "", "-E"},
    {"hex_constant", "0x[0-9a-fA-F]{8}", "", "-E"},
    {"long_upper_name", "[A-Z_]{24,}", "", "-E"},
};
constexpr int kQueryCount = static_cast<int>(sizeof kQueries / sizeof kQueries[0]);

double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Runs the command with its output in a file; the wall time in ms and
// the output's lines.
std::pair<double, std::set<std::string>> runCommand(const std::vector<std::string>& args) {
  const std::string out = "/tmp/warm_plan_bench.out." + std::to_string(::getpid());
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  int status = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) ::waitpid(pid, &status, 0);
  const double ms = msSince(start);
  posix_spawn_file_actions_destroy(&actions);
  std::set<std::string> lines;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  ::unlink(out.c_str());
  return {ms, lines};
}

struct Compiled {
  CompiledPattern pattern;
  PatternScratch scratch;
};

std::unique_ptr<Compiled> compile(const Query& query) {
  PatternSpec spec;
  spec.text = query.pattern;
  for (const char* c = query.options; *c != '\0'; ++c) {
    if (*c == 'F') spec.fixed_string = 1;
    if (*c == 'i') spec.ignore_case = 1;
  }
  Result<CompiledPattern> pattern = compilePattern(spec);
  if (!pattern) return nullptr;
  auto out = std::make_unique<Compiled>();
  out->pattern = std::move(*pattern);
  Result<PatternScratch> scratch = makePatternScratch(out->pattern);
  if (!scratch) return nullptr;
  out->scratch = std::move(*scratch);
  return out;
}

// The plan, then the candidates whose contents hold a match.
std::set<std::string> filesWithMatches(Compiled& compiled) {
  const WarmCorpus& warm = corpus();
  Result<WarmPlan> plan = planWarmSearch(warm, compiled.pattern, ScopeFilter{});
  std::set<std::string> files;
  if (!plan) return files;
  for (std::uint32_t id : plan->candidates) {
    const std::string_view content = warm.kiln.contents[id];
    if (testPattern(compiled.pattern, {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()},
                    compiled.scratch))
      files.emplace(warm.kiln.paths[id]);
  }
  return files;
}

void BM_WarmPlan(benchmark::State& state) {
  const Query& query = kQueries[state.range(0)];
  const WarmCorpus& warm = corpus();
  std::unique_ptr<Compiled> compiled = compile(query);
  if (compiled == nullptr) {
    state.SkipWithError("pattern did not compile");
    return;
  }
  const double files = static_cast<double>(warm.kiln.paths.size());
  static const char* const kModes[] = {"default", "no_cover", "no_crest", "no_both"};
  for (int mode = 0; mode < 4; ++mode) {
    ::setenv("VOKA_NO_COVER", (mode & 1) ? "1" : "0", 1);
    ::setenv("VOKA_NO_CREST", (mode & 2) ? "1" : "0", 1);
    std::vector<double> times;
    std::size_t candidates = 0;
    for (int run = 0; run < 21; ++run) {
      const auto start = std::chrono::steady_clock::now();
      Result<WarmPlan> plan = planWarmSearch(warm, compiled->pattern, ScopeFilter{});
      times.push_back(msSince(start) * 1000);
      candidates = plan ? plan->candidates.size() : 0;
    }
    state.counters[std::string(kModes[mode]) + "_us"] = median(times);
    state.counters[std::string(kModes[mode]) + "_cand/N"] = static_cast<double>(candidates) / files;
  }
  ::setenv("VOKA_NO_COVER", "0", 1);
  ::setenv("VOKA_NO_CREST", "0", 1);

  // Files with matches, alternating with the two greps.
  const std::string root = treeRoot();
  const std::vector<std::string> grep = {"grep", "-rl", query.grep_flags, "--", query.pattern, root};
  const std::vector<std::string> git_grep = {"git", "grep", "--no-index", "-l", query.grep_flags, "--",
                                             query.pattern, root};
  std::vector<double> ours, greps, git_greps;
  std::set<std::string> found, grep_found;
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    found = filesWithMatches(*compiled);
    ours.push_back(msSince(start));
    auto [grep_ms, grep_lines] = runCommand(grep);
    greps.push_back(grep_ms);
    grep_found = std::move(grep_lines);
    git_greps.push_back(runCommand(git_grep).first);
  }
  std::set<std::string> held;
  for (std::string_view path : warm.kiln.paths) held.emplace(path);
  std::set<std::string> grep_held;
  for (const std::string& path : grep_found) {
    if (held.count(path) != 0) grep_held.insert(path);
  }
  for (auto _ : state) {
  }
  state.counters["N"] = files;
  state.counters["matching"] = static_cast<double>(found.size());
  state.counters["plan+test_ms"] = median(ours);
  state.counters["grep_rl_ms"] = median(greps);
  state.counters["git_grep_l_ms"] = median(git_greps);
  state.counters["agree"] = found == grep_held ? 1 : 0;
  state.SetLabel(query.name);
  deinitCompiledPattern(compiled->pattern);
}

// The sieve alone: every file's crest against the query's crest.
void BM_CrestSieve(benchmark::State& state) {
  const Query& query = kQueries[state.range(0)];
  const WarmCorpus& warm = corpus();
  std::unique_ptr<Compiled> compiled = compile(query);
  Result<WarmPlan> plan = compiled ? planWarmSearch(warm, compiled->pattern, ScopeFilter{}) : Error::Unsupported;
  if (!plan || !queryCrestActive(plan->query_crest)) {
    state.SkipWithError("no active query crest");
    return;
  }
  std::size_t kept = 0;
  for (auto _ : state) {
    kept = 0;
    for (const FileCrest& crest : warm.kiln.crests) kept += !crestSieveRejects(plan->query_crest, crest);
    benchmark::DoNotOptimize(kept);
  }
  state.counters["files_per_s"] =
      benchmark::Counter(static_cast<double>(warm.kiln.crests.size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["kept/N"] = static_cast<double>(kept) / static_cast<double>(warm.kiln.crests.size());
  state.SetLabel(query.name);
  deinitCompiledPattern(compiled->pattern);
}

BENCHMARK(BM_CrestSieve)->DenseRange(0, kQueryCount - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WarmPlan)->DenseRange(0, kQueryCount - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvik
