// Walks of the walk-and-search workers owned by a test: the queue, shared
// output, worker states and a pool the test can let grow, plus what nothing
// outside the tests makes yet: candidates over a written warm generation and
// a snapshot of a fixture tree. Standard output can be captured.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corpus/ignore_matcher.h"
#include "corpus/ignore_rules.h"
#include "service/walk/directory_snapshot.h"
#include "service/walk/walk_candidates.h"
#include "service/walk/walk_output.h"
#include "service/walk/walk_pool.h"
#include "service/walk/walk_queue.h"
#include "service/walk/walk_worker.h"

namespace sorvik::testing {

class TestWalk {
 public:
  explicit TestWalk(std::size_t states = 8);

  // Filled by the test before run(). Without an ignore matcher, one is built
  // for the roots with the settings' walk options.
  SearchSettings settings;
  const FileSearcher* searcher = nullptr;
  // Give the walk the explicit rule set the reconcile walk builds: the top
  // level's rules when the matcher holds no deeper level.
  bool explicit_rules = false;
  // Point the states at the pool, so that running workers may start more.
  bool grow = false;

  // Runs one walk (a TestWalk runs once) from `workers` workers.
  Error run(std::vector<WalkJob> roots, std::size_t workers);
  Error run(std::initializer_list<std::string_view> roots, std::size_t workers);

  // Every worker's records, in path order.
  std::vector<WalkFileRecord> collected() const;
  std::vector<std::string> collectedPaths() const;
  // The workers' candidate counters, summed.
  std::array<std::uint64_t, 4> candidateCounts() const;

  WalkQueue queue;
  WalkOutput output;
  IgnoreMatcher matcher;
  IgnoreRuleSet rules;
  std::vector<WalkWorkerState> states;
  WalkPool pool;
};

// What the process writes to standard output while one is alive; the budget
// is reset on entry and exit (configureOutputBudget sets one meanwhile).
class CapturedStdout {
 public:
  CapturedStdout();
  ~CapturedStdout();
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;
  std::string text() const;
};

// The lines of a walk's output in byte order, for walks whose workers
// finish files in any order.
std::vector<std::string> sortedLines(std::string_view text);

// Candidates over the warm generation of `state_dir` (written by
// writeGeneration or writeWarmTree): the documents named in
// `candidate_paths` (project-relative) have their bit set.
std::unique_ptr<WalkCandidates> buildWalkCandidates(const std::string& state_dir, std::int64_t build_stamp_ns,
                                                    std::span<const std::string> candidate_paths,
                                                    bool ready = true);

// The tree under `top` as a snapshot taken at `stamp_ns`: `top` is directory
// 0, entries in name order, links and other kinds recorded as files.
DirectorySnapshot snapshotOfTree(const std::string& top, std::int64_t stamp_ns);

}  // namespace sorvik::testing
