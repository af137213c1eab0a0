/*
 * Runs walks for tests and gathers what they leave behind. TestWalk points every worker state at
 * its own queue and settings, and at its pool only when grow is set. It seeds the queue with the
 * roots and runs the pool; afterwards collected and candidateCounts merge the per-worker results.
 * CapturedStdout swaps the process's output target for a locked in-memory buffer while it lives.
 * The free helpers order output lines, build candidate bitsets over a written warm generation, and
 * turn a directory tree into a breadth-first snapshot.
 */
#include "support/walk_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <mutex>

#include "corpus/corpus_walk.h"
#include "output/output.h"

namespace sorvik::testing {
namespace {

// Shared by every thread that writes output while a CapturedStdout is alive; g_stdout is touched
// only with this lock held, here, in the constructor and in text().
std::mutex g_stdout_lock;
std::string g_stdout;

// Installed as the output target: it appends under the lock and always reports success, so no
// write is ever seen as failed.
bool appendStdout(std::string_view bytes) {
  std::lock_guard guard(g_stdout_lock);
  g_stdout.append(bytes);
  return true;
}

}  // namespace

// Makes `states` default worker states; in run their count also becomes the pool's max_workers.
TestWalk::TestWalk(std::size_t states) : states(states) {}

Error TestWalk::run(std::vector<WalkJob> roots, std::size_t workers) {
  std::vector<std::string_view> named;
  for (const WalkJob& job : roots) named.push_back(normalizeRoot(job.open_path));
  // A matcher the test supplied is used as is; otherwise one is built here and kept in the member,
  // so the pointer stays valid for the whole walk.
  if (settings.ignore_matcher == nullptr) {
    matcher = buildIgnoreMatcher(settings.walk_options, named);
    settings.ignore_matcher = &matcher;
  }
  if (explicit_rules) {
    const auto& levels = settings.ignore_matcher->rules_by_dir;
    // The explicit set is used only when every level in rules_by_dir has the empty key, so the
    // matcher holds rules for the top level alone. With no level at all, all_of is still true, the
    // find fails, and the empty `rules` is handed over anyway.
    const bool top_only = std::all_of(levels.begin(), levels.end(), [](const auto& l) { return l.first.empty(); });
    if (top_only) {
      auto top = levels.find(std::string_view());
      if (top != levels.end()) rules = compileIgnoreRuleSet(top->second, false);
      settings.explicit_ignore_rules = &rules;
    }
  }
  output.queue = &queue;
  settings.output = &output;
  // Every state shares the one queue and settings; the pool pointer stays null unless grow is set,
  // so by default running workers cannot start more.
  for (WalkWorkerState& state : states) {
    state.queue = &queue;
    state.settings = &settings;
    state.pool = grow ? &pool : nullptr;
    state.searcher = searcher;
  }
  pool.states = states;
  pool.max_workers = states.size();
  // The outstanding count is raised by the number of roots before they are pushed, so it already
  // covers every root job when workers start taking them.
  queue.outstanding.fetch_add(roots.size());
  pushWalkJobs(queue, roots);
  return runWalk(pool, workers);
}

Error TestWalk::run(std::initializer_list<std::string_view> roots, std::size_t workers) {
  std::vector<WalkJob> jobs;
  for (std::string_view root : roots) jobs.push_back(makeWalkRootJob(root));
  return run(std::move(jobs), workers);
}

std::vector<WalkFileRecord> TestWalk::collected() const {
  std::vector<WalkFileRecord> all;
  // Records from all states are joined and sorted by path, so the result does not depend on which
  // worker handled which file; records with equal paths keep no particular order.
  for (const WalkWorkerState& state : states) all.insert(all.end(), state.collected.begin(), state.collected.end());
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return all;
}

std::vector<std::string> TestWalk::collectedPaths() const {
  std::vector<std::string> paths;
  for (const WalkFileRecord& record : collected()) paths.push_back(record.path);
  return paths;
}

std::array<std::uint64_t, 4> TestWalk::candidateCounts() const {
  std::array<std::uint64_t, 4> sum{};
  for (const WalkWorkerState& state : states)
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += state.candidate_counts[i];
  return sum;
}

CapturedStdout::CapturedStdout() {
  // The budget is reset and the buffer cleared before the target is installed, so nothing from an
  // earlier capture leaks in; the destructor detaches the target before it resets.
  resetOutputForTest();
  std::lock_guard guard(g_stdout_lock);
  g_stdout.clear();
  setOutputTargetForTest(appendStdout);
}

CapturedStdout::~CapturedStdout() {
  setOutputTargetForTest(nullptr);
  resetOutputForTest();
}

std::string CapturedStdout::text() const {
  std::lock_guard guard(g_stdout_lock);
  return g_stdout;
}

std::vector<std::string> sortedLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    // A last line without '\n' is kept: find gives npos, min turns it into the remainder's length,
    // and the prefix removal is capped at the size. For "b\na\n" the loop yields "b" and "a",
    // sorted to "a", "b"; a trailing newline adds no empty line.
    const std::size_t end = std::min(text.find('\n'), text.size());
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::unique_ptr<WalkCandidates> buildWalkCandidates(const std::string& state_dir, std::int64_t build_stamp_ns,
                                                    std::span<const std::string> candidate_paths, bool ready) {
  // A failed load is recorded as a test failure and yields null rather than partial candidates.
  auto index = loadWarmIndexAt(state_dir);
  EXPECT_TRUE(index) << errorName(index.error());
  if (!index) return nullptr;
  auto candidates = std::make_unique<WalkCandidates>();
  candidates->index = std::move(*index);
  candidates->path_lookup = buildDocPathTable(candidates->index.paths);
  candidates->build_stamp_ns = build_stamp_ns;
  // One bit per document, rounded up to whole 64-bit words: 65 documents need 2 words, and id 70
  // sets bit 6 of word 1.
  candidates->candidate_bits.assign((candidates->index.paths.size() + 63) / 64, 0);
  for (const std::string& path : candidate_paths) {
    auto id = docIdForProjectPath(candidates->path_lookup, candidates->index.paths, path);
    // A path not in the generation fails the test and is skipped; the bits of the other paths are
    // still set.
    EXPECT_TRUE(id) << path << " is not in the generation";
    if (id) candidates->candidate_bits[*id / 64] |= std::uint64_t{1} << (*id % 64);
  }
  candidates->usable = true;
  candidates->ready.store(ready);
  return candidates;
}

DirectorySnapshot snapshotOfTree(const std::string& top, std::int64_t stamp_ns) {
  namespace fs = std::filesystem;
  DirectorySnapshot snapshot;
  snapshot.stamp_ns = stamp_ns;
  // Breadth-first: each queued directory carries the id its slot in dirs already has, and the top
  // takes slot 0, created just below.
  std::deque<std::pair<fs::path, std::uint32_t>> todo{{fs::path(top), 0}};
  snapshot.dirs.emplace_back();
  while (!todo.empty()) {
    auto [dir, id] = todo.front();
    todo.pop_front();
    std::vector<fs::directory_entry> listed{fs::directory_iterator(dir), fs::directory_iterator()};
    // directory_entry orders by path, and all entries share one parent, so this is name order
    // within the directory.
    std::sort(listed.begin(), listed.end());
    // A directory's entries are appended together when it is dequeued, so they form one contiguous
    // run starting at first_entry.
    snapshot.dirs[id].first_entry = static_cast<std::uint32_t>(snapshot.entries.size());
    snapshot.dirs[id].entry_count = static_cast<std::uint32_t>(listed.size());
    for (const fs::directory_entry& e : listed) {
      const std::string name = e.path().filename().string();
      DirectorySnapshot::Entry entry;
      entry.name_offset = static_cast<std::uint32_t>(snapshot.names.size());
      entry.name_length = static_cast<std::uint16_t>(name.size());
      snapshot.names += name;
      // Only real directories get the directory kind, a fresh dir id and a place in the queue; a
      // link to a directory is not followed.
      if (e.is_directory() && !e.is_symlink()) {
        entry.kind = DirectorySnapshot::kDirectoryKind;
        entry.child_dir = static_cast<std::uint32_t>(snapshot.dirs.size());
        snapshot.dirs.emplace_back();
        todo.emplace_back(e.path(), entry.child_dir);
      }
      snapshot.entries.push_back(entry);
    }
  }
  return snapshot;
}

}  // namespace sorvik::testing
