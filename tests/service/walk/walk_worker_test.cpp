#include "service/walk/walk_worker.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <new>
#include <thread>

#include "config/diagnostics.h"
#include "corpus/corpus_walk.h"
#include "corpus/root_collector.h"
#include "corpus/walk_fixture.h"
#include "output/hyperlinks.h"
#include "output/output.h"
#include "platform/clock.h"
#include "support/allocation_counter.h"
#include "support/deep_chain.h"
#include "support/fifo_guard.h"
#include "support/modes_bind_root.h"
#include "support/process_caches.h"
#include "support/voka_writer.h"
#include "support/walk_harness.h"

namespace sorvik {
namespace {

using testing::CapturedStdout;
using testing::TestWalk;

constexpr std::int64_t kHourNs = 3'600'000'000'000;

// Notes every file handed to the search step, and how much of the walk was
// still to do at that moment.
class RecordingSearcher : public FileSearcher {
 public:
  void searchPath(WalkWorkerState& worker, const Directory*, const FileToSearch& file) const override {
    std::lock_guard guard(lock_);
    searched_.emplace_back(file.printed_path);
    outstanding_.push_back(worker.queue->outstanding.load());
  }
  bool searchKilnHit(WalkWorkerState&, const FileToSearch&) const override { return false; }

  std::vector<std::string> searched() const {
    std::lock_guard guard(lock_);
    std::vector<std::string> sorted = searched_;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }
  std::vector<std::uint64_t> outstanding() const {
    std::lock_guard guard(lock_);
    return outstanding_;
  }

 private:
  mutable std::mutex lock_;
  mutable std::vector<std::string> searched_;
  mutable std::vector<std::uint64_t> outstanding_;
};

std::uint64_t cpuNs(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(t.tv_nsec);
}

// Holds the first file it is given while the other workers have nothing to
// take: waits until every other worker is asleep, then, `rounds` times,
// hands one of them the directory "empty", which sends it back to idling,
// and waits for them all to sleep again. Keeps the processor time the rest
// of the process (the idle workers) used over the rounds: the process's
// time less the holder's own.
class HoldingSearcher : public FileSearcher {
 public:
  HoldingSearcher(std::uint64_t idle_workers, std::uint64_t rounds) : idle_workers_(idle_workers), rounds_(rounds) {}

  void searchPath(WalkWorkerState& worker, const Directory*, const FileToSearch&) const override {
    WalkQueue& queue = *worker.queue;
    // From the moment every other worker has started and gone to sleep, so
    // that what their threads cost to start is not counted.
    if (!othersAsleep(queue, 0)) return;
    const std::uint64_t process_start = cpuNs(CLOCK_PROCESS_CPUTIME_ID);
    const std::uint64_t own_start = cpuNs(CLOCK_THREAD_CPUTIME_ID);
    for (std::uint64_t round = 1; round <= rounds_; ++round) {
      WalkJob job = makeWalkRootJob("empty");
      queue.outstanding.fetch_add(1);
      pushWalkJobs(queue, std::span<WalkJob>(&job, 1));
      if (!othersAsleep(queue, round)) return;
    }
    const std::uint64_t process_ns = cpuNs(CLOCK_PROCESS_CPUTIME_ID) - process_start;
    const std::uint64_t own_ns = cpuNs(CLOCK_THREAD_CPUTIME_ID) - own_start;
    idle_ns_ = process_ns > own_ns ? process_ns - own_ns : 0;
    completed_ = true;
  }
  bool searchKilnHit(WalkWorkerState&, const FileToSearch&) const override { return false; }

  bool completed() const { return completed_; }
  std::uint64_t idleNs() const { return idle_ns_; }

 private:
  // Until the `handed` directories are done and every other worker sleeps
  // on the queue; false when that never comes (a minute).
  bool othersAsleep(WalkQueue& queue, std::uint64_t handed) const {
    for (int poll = 0; poll < 60'000; ++poll) {
      if (queue.directories_done.load() == handed) {
        std::lock_guard guard(queue.mutex);
        if (queue.waiting == idle_workers_) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  std::uint64_t idle_workers_;
  std::uint64_t rounds_;
  mutable bool completed_ = false;
  mutable std::uint64_t idle_ns_ = 0;
};

class WalkWorkers : public testing::WalkFixture {
 protected:
  // The settings of the reconcile walk: every admitted file collected with
  // its stamps, nothing printed or searched.
  static void collectAll(SearchSettings& settings) {
    settings.files_list = true;
    settings.collect_lines = true;
    settings.collect = true;
  }
  std::vector<std::string> collectorPaths(std::vector<std::string_view> roots) {
    IgnoreMatcher matcher = buildIgnoreMatcher(WalkOptions{}, normalizeRoots(roots));
    std::vector<CollectedFile> files;
    EXPECT_FALSE(collectRootFiles(roots, matcher, files).had_error);
    std::vector<std::string> paths;
    for (const CollectedFile& file : files) paths.push_back(file.rule_path);
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  void symlink(const char* target, const std::string& at) { ASSERT_EQ(::symlink(target, dir_.join(at).c_str()), 0); }

  testing::FreshProcessCaches caches_;
  RecordingSearcher searcher_;
};

TEST_F(WalkWorkers, ReconcileCombinationCollectsWhatTheRootCollectorLists) {
  mkdir(".git");
  write(".gitignore", "*.log\n!keep.log\nbuild/\n");
  write(".ignore", "*.tmp\n");
  for (const char* path : {"a.c", "b.log", "keep.log", "x.tmp", ".hidden.c", ".hdir/h.c", "build/out.c",
                           "skipme/s.c", "src/main.c", "src/y.tmp", "src/gen/g.c", "src/sub/drop.c",
                           "src/sub/keep.c", "src/sub/z.h", "src/.shown/s.c", "docs/readme.md", "docs/n.tmp"})
    write(path, "text\n");
  write("src/.gitignore", "gen/\n!*.tmp\n!.shown/\n");
  write("src/sub/.vokaignore", "*.c\n!keep.c\n");
  write("docs/.ignore", "!n.tmp\n");
  symlink("a.c", "link.c");
  symlink("src", "dirlink");
  testing::makeFifo(dir_.join("src/pipe.c"));
  env_.set("VOKA_SKIP", "skipme");

  for (std::vector<std::string_view> roots :
       {std::vector<std::string_view>{"."}, std::vector<std::string_view>{"src/", "./docs"}}) {
    const std::vector<std::string> expected = collectorPaths(roots);
    ASSERT_FALSE(expected.empty());
    for (std::size_t workers : {1u, 2u, 8u}) {
      CapturedStdout out;
      TestWalk walk;
      collectAll(walk.settings);
      walk.explicit_rules = true;
      walk.searcher = &searcher_;
      std::vector<WalkJob> jobs;
      for (std::string_view root : roots) jobs.push_back(makeWalkRootJob(root));
      ASSERT_EQ(walk.run(std::move(jobs), workers), Error::None);
      const std::string label = std::string(roots[0]) + " x" + std::to_string(workers);
      EXPECT_EQ(walk.collectedPaths(), expected) << label;
      for (const WalkFileRecord& record : walk.collected()) {
        EXPECT_TRUE(record.mtime.known && record.ctime.known) << record.path;
        EXPECT_GT(record.mtime.ns, 0) << record.path;
      }
      EXPECT_FALSE(walk.queue.error_seen.load()) << label;
      EXPECT_EQ(walk.queue.outstanding.load(), 0u) << label;
      EXPECT_EQ(out.text(), "") << label;
    }
  }
  EXPECT_TRUE(searcher_.searched().empty());
  EXPECT_EQ(diagnostics(), "");
}

TEST_F(WalkWorkers, ListModeWritesPathLinesWithTheirTerminatorSeparatorAndColour) {
  write("a/b.txt", "b\n");
  write("c.txt", "c\n");
  using namespace std::string_literals;
  struct Case {
    bool nul, crlf, colour;
    std::optional<std::string_view> separator;
    std::string expected;  // one worker: the root's file first, then the subdirectory's
  };
  const Case cases[] = {
      {false, false, false, {}, "c.txt\na/b.txt\n"},
      {true, false, false, {}, "c.txt\0a/b.txt\0"s},
      {true, true, false, {}, "c.txt\0a/b.txt\0"s},
      {false, true, false, {}, "c.txt\na/b.txt\n"},  // the list ignores CRLF
      {false, false, false, "\\", "c.txt\na\\b.txt\n"},
      {false, false, true, {}, "\x1b[1;35mc.txt\x1b[0m\n\x1b[1;35ma/b.txt\x1b[0m\n"},
  };
  for (const Case& c : cases) {
    CapturedStdout out;
    configureOutputBudget();
    TestWalk walk;
    walk.settings.files_list = true;
    walk.settings.printer.nul_after_path = c.nul;
    walk.settings.printer.crlf = c.crlf;
    walk.settings.printer.path_separator = c.separator;
    walk.settings.colour = c.colour;
    ASSERT_EQ(walk.run({"."}, 1), Error::None);
    EXPECT_EQ(out.text(), c.expected) << c.nul << c.crlf << c.colour;
    // Colour bytes do not count against the budget.
    const std::uint64_t decoration = c.colour ? 2 * (7 + 4) : 0;
    EXPECT_EQ(walk.output.decoration_total, decoration);
    EXPECT_EQ(outputBudgetState().baseline, decoration);
    EXPECT_EQ(walk.output.lines_written, 2u);
  }
  EXPECT_EQ(rewritePathSeparators("plain.txt", "\\"), "plain.txt");
  EXPECT_EQ(rewritePathSeparators("a/b/c", "::"), "a::b::c");
}

TEST_F(WalkWorkers, SpentBudgetRefusesTheSecondBlockAndStopsEveryWorker) {
  env_.set("VOKA_MAX_OUTPUT_BYTES", "100");
  const std::string name(40, 'f');
  for (int d = 0; d < 100; ++d)
    for (int f = 0; f < 100; ++f) write("d" + std::to_string(d) + "/" + name + std::to_string(f), "");
  for (std::size_t workers : {1u, 4u}) {
    CapturedStdout out;
    configureOutputBudget();
    TestWalk walk;
    walk.settings.files_list = true;
    ASSERT_EQ(walk.run({"."}, workers), Error::None);
    const std::string text = out.text();
    // One block, written whole although the budget was far smaller.
    EXPECT_GE(text.size(), kWalkFlushBytes) << workers;
    EXPECT_LT(text.size(), kWalkFlushBytes + 50) << workers;
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(walk.output.bytes_written, text.size());
    EXPECT_TRUE(outputBudgetState().truncated) << workers;
    EXPECT_TRUE(walk.queue.stop.load()) << workers;
    if (workers == 1) {
      EXPECT_LT(walk.queue.directories_done.load(), 101u);
    }
  }
}

TEST_F(WalkWorkers, MaximumDepthBoundsFilesAndDirectories) {
  write("r.txt", "");
  write("d1/s.txt", "");
  write("d1/d2/t.txt", "");
  struct Case {
    std::uint64_t max_depth;
    std::vector<std::string> files;
    std::uint64_t directories;
  };
  const Case cases[] = {
      {0, {"d1/d2/t.txt", "d1/s.txt", "r.txt"}, 3},  // no limit
      {1, {"r.txt"}, 1},
      {2, {"d1/s.txt", "r.txt"}, 2},
      {3, {"d1/d2/t.txt", "d1/s.txt", "r.txt"}, 3},
  };
  for (const Case& c : cases) {
    TestWalk walk;
    collectAll(walk.settings);
    walk.settings.max_depth = c.max_depth;
    ASSERT_EQ(walk.run({"."}, 2), Error::None);
    EXPECT_EQ(walk.collectedPaths(), c.files) << c.max_depth;
    EXPECT_EQ(walk.queue.directories_done.load(), c.directories) << c.max_depth;
  }
}

TEST_F(WalkWorkers, IncludeGlobsOverrideIgnoreRulesAndHiddenNamesNeedARule) {
  write(".ignore", "*.log\n!.keep\n!.shown/\n");
  for (const char* path : {"a.log", "b.txt", ".keep", ".hid", ".hdir/h.txt", ".shown/s.txt"}) write(path, "");
  struct Case {
    std::vector<std::string> include;
    bool hidden;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {{}, false, {".keep", ".shown/s.txt", "b.txt"}},
      {{"*.log"}, false, {"a.log"}},
      {{"*.log", "*.txt"}, false, {".shown/s.txt", "a.log", "b.txt"}},
      {{}, true, {".hdir/h.txt", ".hid", ".ignore", ".keep", ".shown/s.txt", "b.txt"}},
  };
  for (const Case& c : cases) {
    TestWalk walk;
    collectAll(walk.settings);
    walk.settings.filter.include_globs = c.include;
    walk.settings.walk_options.hidden = c.hidden;
    ASSERT_EQ(walk.run({"."}, 1), Error::None);
    EXPECT_EQ(walk.collectedPaths(), c.files) << c.include.size() << c.hidden;
  }
}

TEST(WalkQueueSharing, TheOlderHalfGoesToIdleWorkers) {
  struct Case {
    std::uint32_t idle;
    std::size_t stack;
    std::size_t given;
  };
  for (const Case& c : {Case{3, 5, 2}, Case{0, 5, 0}, Case{3, 1, 0}, Case{1, 2, 1}}) {
    WalkQueue queue;
    queue.idle_workers.store(c.idle);
    std::vector<WalkJob> stack(c.stack);
    for (std::size_t i = 0; i < c.stack; ++i) stack[i].walk_path = "j" + std::to_string(i);
    shareWalkJobs(queue, stack);
    ASSERT_EQ(queue.jobs.size(), c.given) << c.idle << " " << c.stack;
    EXPECT_EQ(queue.pending.load(), c.given);
    EXPECT_EQ(stack.size(), c.stack - c.given);
    for (std::size_t i = 0; i < c.given; ++i) EXPECT_EQ(queue.jobs[i].walk_path, "j" + std::to_string(i));
    if (!stack.empty()) {
      EXPECT_EQ(stack.back().walk_path, "j" + std::to_string(c.stack - 1));
    }
  }
}

TEST_F(WalkWorkers, AnUnreadableSubdirectoryIsWarnedAboutAndTheRestWalked) {
  write("src/a.c", "");
  write("src/locked/b.c", "");
  write("z.c", "");
  ASSERT_EQ(::chmod(dir_.join("src/locked").c_str(), 0), 0);
  struct Restore {
    std::string path;
    ~Restore() { ::chmod(path.c_str(), 0755); }
  } restore{dir_.join("src/locked")};
  testing::ModesBindRoot bind(dir_.path());
  if (Directory::open("src/locked")) GTEST_SKIP() << "modes do not deny this user reads";

  TestWalk walk;
  collectAll(walk.settings);
  ASSERT_EQ(walk.run({"."}, 2), Error::None);
  EXPECT_EQ(diagnostics(), "sorvik: src/locked: Permission denied (os error 13)\n");
  EXPECT_TRUE(walk.queue.error_seen.load());
  EXPECT_EQ(walk.collectedPaths(), (std::vector<std::string>{"src/a.c", "z.c"}));
}

// A warm generation over cold.c, hot.c and sub/same.c, then new.c written;
// hot.c changed after the build stamp, which lies an hour ahead so the rest
// count as unchanged.
class WalkCandidateFiles : public WalkWorkers {
 protected:
  std::unique_ptr<WalkCandidates> candidates(bool ready) {
    for (const char* path : {"cold.c", "hot.c", "sub/same.c"}) write(path, "int x;\n");
    testing::writeWarmTree(dir_.path(), {"."});
    write("new.c", "int y;\n");
    const timespec times[2] = {{0, UTIME_NOW}, {static_cast<time_t>(wallClockNs() / 1'000'000'000 + 7200), 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, "hot.c", times, 0), 0);
    const std::string bits[] = {"sub/same.c"};
    return testing::buildWalkCandidates(dir_.join(".voka"), wallClockNs() + kHourNs, bits, ready);
  }
};

TEST_F(WalkCandidateFiles, FilesWithoutMatchPrintsRuledOutFilesAndSearchesTheRest) {
  auto ready = candidates(true);
  ASSERT_TRUE(ready);
  CapturedStdout out;
  configureOutputBudget();
  TestWalk walk;
  walk.settings.candidates = ready.get();
  walk.settings.printer.output_mode = OutputMode::FilesWithoutMatch;
  walk.searcher = &searcher_;
  ASSERT_EQ(walk.run({"."}, 2), Error::None);
  EXPECT_EQ(out.text(), "cold.c\n");
  EXPECT_EQ(searcher_.searched(), (std::vector<std::string>{"hot.c", "new.c", "sub/same.c"}));
  // Ruled out, changed, unknown to the index, unchanged candidate: one each.
  EXPECT_EQ(walk.candidateCounts(), (std::array<std::uint64_t, 4>{1, 1, 1, 1}));
}

TEST_F(WalkCandidateFiles, CandidatesNeverReadyDeferEveryFileToTheEnd) {
  auto pending = candidates(false);
  ASSERT_TRUE(pending);
  TestWalk walk;
  walk.settings.candidates = pending.get();
  walk.settings.printer.output_mode = OutputMode::FilesWithoutMatch;
  walk.searcher = &searcher_;
  ASSERT_EQ(walk.run({"."}, 2), Error::None);
  EXPECT_EQ(searcher_.searched(), (std::vector<std::string>{"cold.c", "hot.c", "new.c", "sub/same.c"}));
  for (std::uint64_t left : searcher_.outstanding()) EXPECT_EQ(left, 0u);  // none before the walk ended
  EXPECT_EQ(walk.candidateCounts(), (std::array<std::uint64_t, 4>{}));
}

TEST_F(WalkWorkers, UnchangedSnapshotDirectoriesWithFewFilesAreNotListed) {
  struct Case {
    int files;
    std::int64_t stamp_offset;
    std::vector<std::string> late;  // files written after the snapshot that the walk sees
  };
  const Case cases[] = {
      {6, kHourNs, {}},
      {7, kHourNs, {"snap/late.txt"}},                    // too many files: listed
      {6, -kHourNs, {"snap/late.txt", "snap/sub/late.txt"}},  // changed since: listed
  };
  for (const Case& c : cases) {
    testing::TempDir tree;
    testing::ScopedCwd cwd(tree.path());
    std::vector<std::string> expected{"snap/sub/g.txt"};
    for (int i = 0; i < c.files; ++i) {
      expected.push_back("snap/f" + std::to_string(i));
      tree.write(expected.back(), "");
    }
    tree.write("snap/sub/g.txt", "");
    const DirectorySnapshot snapshot = testing::snapshotOfTree("snap", wallClockNs() + c.stamp_offset);
    tree.write("snap/late.txt", "");
    tree.write("snap/sub/late.txt", "");
    expected.insert(expected.end(), c.late.begin(), c.late.end());
    std::sort(expected.begin(), expected.end());

    TestWalk walk;
    collectAll(walk.settings);
    walk.settings.snapshot = &snapshot;
    WalkJob root = makeWalkRootJob("snap");
    root.snapshot_dir = 0;
    std::vector<WalkJob> roots;
    roots.push_back(std::move(root));
    ASSERT_EQ(walk.run(std::move(roots), 1), Error::None);
    EXPECT_EQ(walk.collectedPaths(), expected) << c.files << " " << c.stamp_offset;
    for (const WalkFileRecord& record : walk.collected())
      EXPECT_TRUE(record.mtime.known && record.ctime.known) << record.path;
  }
}

TEST_F(WalkWorkers, EmptyRootsEndAndDeepTreesAreWalkedWhole) {
  mkdir("empty");
  {
    CapturedStdout out;
    configureOutputBudget();
    TestWalk walk;
    walk.settings.files_list = true;
    ASSERT_EQ(walk.run({"empty"}, 8), Error::None);
    EXPECT_EQ(walk.queue.outstanding.load(), 0u);
    EXPECT_EQ(walk.queue.directories_done.load(), 1u);
    EXPECT_FALSE(walk.queue.file_seen.load());
    EXPECT_EQ(out.text(), "");
  }
  // Deeper than the longest path the system takes in one call.
  constexpr int kLevels = 2000;
  testing::DeepChain chain(dir_.join("deep"), kLevels, {kLevels}, [](int) { return std::string("x\n"); }, 2);
  ASSERT_EQ(chain.files().size(), 1u);
  TestWalk walk;
  collectAll(walk.settings);
  ASSERT_EQ(walk.run({"deep"}, 2), Error::None);
  const std::string bottom = chain.files()[0].substr(dir_.path().size() + 1);
  EXPECT_EQ(walk.collectedPaths(), (std::vector<std::string>{bottom}));
  EXPECT_EQ(walk.queue.directories_done.load(), kLevels + 1u);
}

TEST_F(WalkWorkers, AllocationFailureStopsTheWalkAndReachesTheOwner) {
  for (int i = 0; i < 3000; ++i) write("many/file" + std::to_string(i), "");
  {
    // The walk of a service inside a host: an error value, no exception.
    TestWalk walk;
    collectAll(walk.settings);
    Error error;
    {
      testing::FailLargeAllocations refuse(128 * 1024);
      error = walk.run({"."}, 4);
    }
    EXPECT_EQ(error, Error::OutOfMemory);
    EXPECT_TRUE(walk.queue.stop.load());
  }
  // Elsewhere the failure is thrown again on the owner's thread.
  class ThrowingSearcher : public RecordingSearcher {
    void searchPath(WalkWorkerState&, const Directory*, const FileToSearch&) const override {
      throw std::bad_alloc();
    }
  } throwing;
  TestWalk walk;
  walk.searcher = &throwing;
  EXPECT_THROW((void)walk.run({"."}, 4), std::bad_alloc);
  EXPECT_TRUE(walk.queue.stop.load());

  // A walk none of whose workers got a search buffer never ran: a failure,
  // not an empty tree.
  TestWalk starved;
  starved.searcher = &searcher_;
  {
    testing::FailLargeAllocations refuse(kWalkSearchBufferBytes);
    EXPECT_THROW((void)starved.run({"."}, 4), std::bad_alloc);
  }
  EXPECT_TRUE(searcher_.searched().empty());
}

TEST_F(WalkWorkers, HostileNamesAndSpecialFilesAreWalkedOrPassedOver) {
  write("a\nb.txt", "");
  write("\xff.txt", "");
  write("ok.txt", "");
  symlink("loop", "loop");
  symlink(".", "self");
  testing::makeFifo(dir_.join("pipe"));
  TestWalk collect;
  collectAll(collect.settings);
  ASSERT_EQ(collect.run({"."}, 2), Error::None);
  EXPECT_EQ(collect.collectedPaths(), (std::vector<std::string>{"a\nb.txt", "ok.txt", "\xff.txt"}));  // bytes compare unsigned

  CapturedStdout out;
  configureOutputBudget();
  TestWalk list;
  list.settings.files_list = true;
  ASSERT_EQ(list.run({"."}, 1), Error::None);
  std::string text = out.text();
  // A control byte or a byte outside UTF-8 never reaches a terminal raw.
  for (const char* line : {"a\\x0ab.txt\n", "\\xff.txt\n", "ok.txt\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_EQ(text.size(), std::string("a\\x0ab.txt\n\\xff.txt\nok.txt\n").size());
}

// A root that names a file is that file, taken as named (past the ignore
// rules, as the root collector takes it): collected with its stamps, or
// handed to the search step. A root that is a pipe is no directory to list
// and no file to read: a warning, and nothing blocks.
TEST_F(WalkWorkers, ARootThatIsAFileIsThatFile) {
  mkdir(".git");
  write(".gitignore", "*.log\n");
  write("one.log", "text\n");
  write("src/a.c", "text\n");
  symlink("src/a.c", "link.c");
  testing::makeFifo(dir_.join("pipe"));
  const std::vector<std::string_view> roots = {"one.log", "./src", "link.c"};
  const std::vector<std::string> expected = collectorPaths(roots);
  ASSERT_EQ(expected, (std::vector<std::string>{"link.c", "one.log", "src/a.c"}));
  for (std::size_t workers : {1u, 3u}) {
    TestWalk collect;
    collectAll(collect.settings);
    collect.explicit_rules = true;
    ASSERT_EQ(collect.run({"one.log", "./src", "link.c"}, workers), Error::None);
    EXPECT_EQ(collect.collectedPaths(), expected);
    for (const WalkFileRecord& record : collect.collected())
      EXPECT_TRUE(record.mtime.known && record.ctime.known) << record.path;
    EXPECT_FALSE(collect.queue.error_seen.load());
  }
  TestWalk search;
  search.searcher = &searcher_;
  ASSERT_EQ(search.run({"one.log", "./src", "link.c"}, 2), Error::None);
  EXPECT_EQ(searcher_.searched(), expected);
  EXPECT_EQ(diagnostics(), "");

  const std::string fifos[] = {dir_.join("pipe")};
  EXPECT_TRUE(testing::finishesWithin(std::chrono::seconds(5), fifos, [&] {
    TestWalk pipe;
    pipe.searcher = &searcher_;
    EXPECT_EQ(pipe.run({"pipe"}, 1), Error::None);
    EXPECT_TRUE(pipe.queue.error_seen.load());
  }));
  EXPECT_EQ(diagnostics(), "sorvik: pipe: Not a directory (os error 20)\n");
  EXPECT_EQ(searcher_.searched(), expected);
}

// A walk inside a host must not burn the cores it is not using: workers with
// nothing to take spin a few microseconds, then sleep until work comes. A
// round costs an idle worker a wake, an empty directory, a brief spin and a
// sleep: a quarter of a millisecond here with the sanitizers, up to four
// times that on a loaded machine. Spinning as long as a walk of a small tree
// lasts (a quarter of a million pauses) costs 6 ms or more a round.
TEST_F(WalkWorkers, IdleWorkersSleepWhileAnotherIsHeldInItsWork) {
  write("held/f.c", "x\n");
  mkdir("empty");
  constexpr std::uint64_t kWorkers = 4;
  constexpr std::uint64_t kRounds = 40;
  const HoldingSearcher holder(kWorkers - 1, kRounds);
  TestWalk walk;
  walk.searcher = &holder;
  ASSERT_EQ(walk.run({"held"}, kWorkers), Error::None);
  ASSERT_TRUE(holder.completed()) << "the other workers never all slept";
  EXPECT_EQ(walk.queue.directories_done.load(), kRounds + 1);
  EXPECT_LT(holder.idleNs(), kRounds * 2'500'000u) << "processor time of the idle workers, ns";
}

TEST_F(WalkWorkers, AGrowingPoolStartsMoreWorkersOnALongWalk) {
  for (int d = 0; d < 40; ++d) write("d" + std::to_string(d) + "/f.c", "");
  // Each search takes a while, so the walk outlasts the pool's first 500 ms
  // with many directories still queued.
  class SlowSearcher : public RecordingSearcher {
    void searchPath(WalkWorkerState&, const Directory*, const FileToSearch&) const override {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  } slow;
  TestWalk walk(4);
  walk.grow = true;
  walk.searcher = &slow;
  ASSERT_EQ(walk.run({"."}, 1), Error::None);
  EXPECT_GT(walk.pool.running.load(), 1u);
  EXPECT_LE(walk.pool.running.load(), 4u);
  EXPECT_EQ(walk.queue.directories_done.load(), 41u);
}

}  // namespace
}  // namespace sorvik
