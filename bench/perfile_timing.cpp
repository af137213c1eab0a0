// One walk-and-search of a tree as the tests' walk harness runs it: the
// walk workers hand every file to the per-file search, which writes grep's
// format (path:N:line, or the path alone with l) to standard output. The
// script times whole runs of it beside grep and git grep.
// Usage: perfile_timing ROOT WORKERS OPTIONS PATTERN
// OPTIONS: letters F fixed string, l files with matches, z decompress; or -.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "corpus/corpus_walk.h"
#include "match/compile_pattern.h"
#include "output/output.h"
#include "service/walk/per_file_search.h"
#include "service/walk/preprocess.h"
#include "service/walk/walk_job.h"
#include "service/walk/walk_output.h"
#include "service/walk/walk_pool.h"
#include "support/search_harness.h"

int main(int argc, char** argv) {
  using namespace sorvik;
  if (argc != 5) {
    std::fputs("usage: perfile_timing ROOT WORKERS OPTIONS PATTERN\n", stderr);
    return 2;
  }
  const std::string root = argv[1];
  const std::size_t workers = static_cast<std::size_t>(std::max(1, std::atoi(argv[2])));
  const std::string options = argv[3];
  const std::string pattern_text = argv[4];

  PatternSpec spec;
  spec.text = pattern_text;
  spec.fixed_string = options.find('F') != std::string::npos;
  Result<CompiledPattern> pattern = compilePattern(spec);
  if (!pattern) {
    std::fprintf(stderr, "pattern: %s\n", std::string(errorName(pattern.error())).c_str());
    return 2;
  }

  SearchSettings settings;
  settings.with_filename = true;
  settings.binary_detection = 1;
  if (options.find('l') != std::string::npos) {
    settings.printer.output_mode = OutputMode::FilesWithMatches;
  } else {
    settings.printer.line_number = true;
  }
  std::vector<std::string_view> any_of;
  testing::prepareSearchSettings(settings, *pattern, any_of);
  PreprocessSettings preprocess;
  preprocess.decompress = true;
  if (options.find('z') != std::string::npos) settings.preprocess = &preprocess;

  // Every line, not an agent's share of them.
  setenv("VOKA_UNCAP", "1", 1);
  configureOutputBudget();

  const std::vector<std::string_view> roots = {normalizeRoot(root)};
  IgnoreMatcher matcher = buildIgnoreMatcher(settings.walk_options, roots);
  settings.ignore_matcher = &matcher;
  WalkQueue queue;
  WalkOutput output;
  output.queue = &queue;
  settings.output = &output;
  PerFileSearcher searcher;
  std::vector<WalkWorkerState> states(workers);
  for (WalkWorkerState& state : states) {
    state.queue = &queue;
    state.settings = &settings;
    state.searcher = &searcher;
  }
  WalkPool pool;
  pool.states = states;
  pool.max_workers = workers;
  std::vector<WalkJob> jobs = {makeWalkRootJob(root)};
  queue.outstanding.fetch_add(jobs.size());
  pushWalkJobs(queue, jobs);
  const Error error = runWalk(pool, workers);
  if (error != Error::None) {
    std::fprintf(stderr, "walk: %s\n", std::string(errorName(error)).c_str());
    return 1;
  }
  for (const WalkWorkerState& state : states) {
    if (state.failure) return 1;
  }
  return 0;
}
