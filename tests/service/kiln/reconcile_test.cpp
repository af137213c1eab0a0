/*
 * Exercises reconcileFull, which brings a loaded WarmCorpus up to date with the project on disk. A
 * reconcile walks the roots and compares files with the kiln's listing and the overlay. It
 * re-reads changed files into overlay entries, each with content, NUL scan and crest, and turns
 * removed or emptied files into tombstones. nextUnflaggedFile then yields the current file set
 * from a FileSetCursor. reconcileFull returns an error or whether the result is usable, sets
 * `expired` when its deadline passes, and counts its work in counters such as full_reconciles,
 * rereads and reload_epoch. The tests also cover generation-driven kiln reloads, change-feed
 * flags, worker counts from VOKA_WORKERS, tracing, and files that change during the walk.
 */
#include "service/kiln/reconcile.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "platform/clock.h"
#include "platform/threads.h"
#include "service/kiln/overlay.h"
#include "support/captured_sink.h"
#include "support/modes_bind_root.h"
#include "support/std_regex.h"
#include "support/voka_writer.h"
#include "support/warm_project.h"

namespace sorvik {
namespace {

using testing::WarmProject;

using testing::loadWarmCorpus;
using testing::waitOutFileTimeTick;

// Stands for a tombstoned entry in overlayOf's map, so a whole overlay compares with a single
// equality.
constexpr std::string_view kTombstone = "(tombstone)";


// The span points into `s`, so `s` must outlive it.
std::span<const std::uint8_t> bytesOf(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Whether the reconcile was usable; it must not fail nor run out of time.
bool reconcile(WarmCorpus& corpus) {
  bool expired = false;
  // Passes a deadline of 0, which the helper expects never to expire.
  // APastDeadlineStopsBeforeTheFirstReread uses 1 instead.
  const Result<bool> usable = reconcileFull(corpus, 0, expired);
  EXPECT_TRUE(usable.ok()) << errorName(usable.error());
  EXPECT_FALSE(expired);
  // False when the reconcile either failed or finished unusable.
  return usable.ok() && *usable;
}

// Path -> current bytes, or kTombstone.
std::map<std::string, std::string> overlayOf(const WarmCorpus& corpus) {
  std::map<std::string, std::string> out;
  for (const auto& [path, entry] : corpus.overlay) out[path] = entry.tombstone ? std::string(kTombstone) : entry.content;
  return out;
}

// Every path nextUnflaggedFile yields, none twice.
std::set<std::string> currentFiles(const WarmCorpus& corpus) {
  std::set<std::string> files;
  // Drains the cursor until it yields nothing, and flags any path yielded twice.
  FileSetCursor cursor(corpus);
  while (auto path = nextUnflaggedFile(cursor)) EXPECT_TRUE(files.emplace(*path).second) << *path;
  return files;
}

std::set<std::string> kilnFiles(const WarmCorpus& corpus) {
  // The kiln's loaded listing only, without the overlay's additions or tombstones.
  return std::set<std::string>(corpus.kiln.paths.begin(), corpus.kiln.paths.end());
}

// Nested ignore files, hidden files and a directory on the skip list, at the
// top and under src.
void writeMixedTree(const WarmProject& project) {
  project.write(".gitignore", "*.log\n");
  project.write("top.c", "int top;\n");
  project.write(".hidden.c", "int hidden;\n");
  project.write("vendor/v.c", "int v;\n");
  project.write("src/a.c", "int a;\n");
  project.write("src/b.log", "log\n");
  project.write("src/.env", "SECRET=1\n");
  project.write("src/.ignore", "gen/\n");
  project.write("src/gen/g.c", "int g;\n");
  project.write("src/sub/.vokaignore", "secret.txt\n");
  project.write("src/sub/c.c", "int c;\n");
  project.write("src/sub/secret.txt", "hush\n");
  project.write("src/sub/vendor/w.c", "int w;\n");
  project.write("src/sub/deeper/d.c", "int d;\n");
}

TEST(ReconcileWalk, AnUnchangedCorpusRereadsNothing) {
  // Excluded from every case: hidden files, both vendor directories (skipped at any depth), *.log
  // from the top ignore file, src/gen from src/.ignore, and secret.txt from the .vokaignore under
  // src/sub.
  const std::pair<std::vector<std::string_view>, std::set<std::string>> cases[] = {
      {{}, {"top.c", "src/a.c", "src/sub/c.c", "src/sub/deeper/d.c"}},
      {{"."}, {"top.c", "src/a.c", "src/sub/c.c", "src/sub/deeper/d.c"}},
      {{"src/"}, {"src/a.c", "src/sub/c.c", "src/sub/deeper/d.c"}},
      {{"./src"}, {"src/a.c", "src/sub/c.c", "src/sub/deeper/d.c"}},
  };
  for (const auto& [roots, files] : cases) {
    const std::string label = roots.empty() ? "(none)" : std::string(roots[0]);
    WarmProject project;
    project.env.set("VOKA_SKIP", "vendor").set("VOKA_WORKERS", "4");
    writeMixedTree(project);
    // Waiting out a tick puts the files' times in an earlier file-clock tick than the load.
    waitOutFileTimeTick();
    auto corpus = loadWarmCorpus(roots);
    ASSERT_EQ(kilnFiles(*corpus), files) << label;
    const std::int64_t loaded_at = corpus->reconciled_at_ns;
    waitOutFileTimeTick();

    const std::int64_t before = fileTimeFloorNs();
    EXPECT_TRUE(reconcile(*corpus)) << label;
    // The message dereferences the first overlay entry, but gtest builds it only when the
    // expectation fails, which is when the overlay is not empty.
    EXPECT_TRUE(corpus->overlay.empty()) << label << ": " << overlayOf(*corpus).begin()->first;
    // The new reconcile time lies between the file-clock floors read before and after, and after
    // the load's time.
    EXPECT_GE(corpus->reconciled_at_ns, before) << label;
    EXPECT_GT(corpus->reconciled_at_ns, loaded_at) << label;
    EXPECT_LE(corpus->reconciled_at_ns, fileTimeFloorNs()) << label;
    EXPECT_EQ(currentFiles(*corpus), files) << label;
    EXPECT_EQ(corpus->full_reconciles.load(), 1u);
    // A completed full reconcile sets rules_dirty; AFailedReloadChangesNothing shows that an
    // unusable one leaves it false.
    EXPECT_TRUE(corpus->rules_dirty);
  }
}

TEST(ReconcileWalk, ChangesBecomeOverlayEntriesAndTombstones) {
  WarmProject project;
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h", "keep"})
    project.write(std::string("dir/") + name + ".c", std::string("int ") + name + ";\n");
  waitOutFileTimeTick();
  auto corpus = loadWarmCorpus();

  project.write("dir/a.c", "int a2;\n");
  project.write("new.c", "int n;\n");
  std::filesystem::remove(project.root + "/dir/b.c");
  // An emptied file and a file holding only the three-byte mark both become tombstones. Text after
  // that mark is kept without the mark, and a file starting with a two-byte mark followed by
  // two-byte units is stored as one-byte text.
  project.write("dir/c.c", "");
  project.write("dir/d.c", "\xEF\xBB\xBF");
  std::filesystem::remove(project.root + "/dir/e.c");
  project.write("dir/f.c", "\xEF\xBB\xBFmarked\n");
  project.write("dir/g.c", std::string("\xFF\xFEh\0i\0", 6));
  // NUL bytes are kept as they are, and the NUL scan records the first one, at offset 1.
  project.write("dir/h.c", std::string("x\0y", 3));
  waitOutFileTimeTick();
  ASSERT_TRUE(reconcile(*corpus));
  EXPECT_EQ(overlayOf(*corpus), (std::map<std::string, std::string>{
                                    {"dir/a.c", "int a2;\n"},
                                    {"new.c", "int n;\n"},
                                    {"dir/b.c", std::string(kTombstone)},
                                    {"dir/c.c", std::string(kTombstone)},
                                    {"dir/d.c", std::string(kTombstone)},
                                    {"dir/e.c", std::string(kTombstone)},
                                    {"dir/f.c", "marked\n"},
                                    {"dir/g.c", "hi"},
                                    {"dir/h.c", std::string("x\0y", 3)},
                                }));
  // The tombstoned paths drop out of the current set, while the untouched kiln file keep.c stays.
  EXPECT_EQ(currentFiles(*corpus), (std::set<std::string>{"dir/a.c", "dir/f.c", "dir/g.c", "dir/h.c", "dir/keep.c",
                                                           "new.c"}));
  const OverlayEntry& h = corpus->overlay.at("dir/h.c");
  EXPECT_TRUE(h.nul_scan.found);
  EXPECT_EQ(h.nul_scan.offset, 1u);
  // The overlay's crest is computed from the stored content, not from the bytes on disk.
  EXPECT_EQ(h.crest.lanes, computeFileCrest(bytesOf(h.content)).lanes);
  EXPECT_FALSE(corpus->overlay.at("dir/a.c").nul_scan.found);

  // Restored after its deletion: re-read although its bytes are the old ones.
  // Entries made before are not read again.
  const char* a_bytes = corpus->overlay.at("dir/a.c").content.data();
  project.write("dir/e.c", "int e;\n");
  ASSERT_TRUE(reconcile(*corpus));
  EXPECT_EQ(overlayOf(*corpus).at("dir/e.c"), "int e;\n");
  EXPECT_EQ(corpus->overlay.at("dir/a.c").content.data(), a_bytes);
  EXPECT_EQ(currentFiles(*corpus).count("dir/e.c"), 1u);
  // e.c's tombstone is replaced by its content, so the overlay keeps the nine entries of the first
  // reconcile.
  EXPECT_EQ(corpus->overlay.size(), 9u);
}

// An empty file is searched for nothing, yet known: one that stays empty
// is not a change, whether it was empty at the load or became so later;
// one that gains bytes, or goes, is.
TEST(ReconcileWalk, EmptyFilesThatStayEmptyAreNotReread) {
  WarmProject project;
  project.env.set("VOKA_WORKERS", "2");
  project.write("a.c", "int a;\n");
  project.write("empty.c", "");
  project.write("dir/empty.h", "");
  project.write("mark_only.txt", "\xEF\xBB\xBF");
  project.write("later.c", "int later;\n");
  waitOutFileTimeTick();
  auto corpus = loadWarmCorpus();
  // Empty and mark-only files are kept out of kiln.paths and listed in empty_paths instead.
  EXPECT_EQ(kilnFiles(*corpus), (std::set<std::string>{"a.c", "later.c"}));
  EXPECT_EQ(std::set<std::string>(corpus->kiln.empty_paths.begin(), corpus->kiln.empty_paths.end()),
            (std::set<std::string>{"empty.c", "dir/empty.h", "mark_only.txt"}));
  for (int round = 0; round < 3; ++round) {
    waitOutFileTimeTick();
    ASSERT_TRUE(reconcile(*corpus));
    EXPECT_TRUE(corpus->overlay.empty()) << round << ": " << overlayOf(*corpus).begin()->first;
    // Known empty files stay unread across repeated reconciles.
    EXPECT_EQ(corpus->rereads.load(), 0u) << round;
  }

  // Emptied after the load: re-read once, then known as empty.
  project.write("later.c", "");
  waitOutFileTimeTick();
  ASSERT_TRUE(reconcile(*corpus));
  EXPECT_EQ(corpus->rereads.load(), 1u);
  EXPECT_EQ(overlayOf(*corpus), (std::map<std::string, std::string>{{"later.c", std::string(kTombstone)}}));
  // A file emptied after the load becomes a tombstone flagged `empty`, and later rounds leave it
  // unread.
  EXPECT_TRUE(corpus->overlay.at("later.c").empty);
  for (int round = 0; round < 2; ++round) {
    waitOutFileTimeTick();
    ASSERT_TRUE(reconcile(*corpus));
    EXPECT_EQ(corpus->rereads.load(), 1u) << round;
  }
  EXPECT_EQ(currentFiles(*corpus), std::set<std::string>{"a.c"});

  // Bytes in an empty file are a change; so is an empty file that goes,
  // and one that comes back empty.
  project.write("empty.c", "int filled;\n");
  std::filesystem::remove(project.root + "/dir/empty.h");
  waitOutFileTimeTick();
  ASSERT_TRUE(reconcile(*corpus));
  // The count rises by one: empty.c is read, while the removed dir/empty.h becomes a tombstone
  // without a read.
  EXPECT_EQ(corpus->rereads.load(), 2u);
  EXPECT_EQ(overlayOf(*corpus), (std::map<std::string, std::string>{{"later.c", std::string(kTombstone)},
                                                                    {"empty.c", "int filled;\n"},
                                                                    {"dir/empty.h", std::string(kTombstone)}}));
  // A removed file's tombstone is not flagged `empty`, so its return as an empty file is a change.
  EXPECT_FALSE(corpus->overlay.at("dir/empty.h").empty);
  EXPECT_EQ(currentFiles(*corpus), (std::set<std::string>{"a.c", "empty.c"}));
  project.write("dir/empty.h", "");
  waitOutFileTimeTick();
  ASSERT_TRUE(reconcile(*corpus));
  // The returning empty file is read once and flagged `empty`, and the next round reads nothing.
  EXPECT_EQ(corpus->rereads.load(), 3u);
  EXPECT_TRUE(corpus->overlay.at("dir/empty.h").empty);
  waitOutFileTimeTick();
  ASSERT_TRUE(reconcile(*corpus));
  EXPECT_EQ(corpus->rereads.load(), 3u);
}

// Roots that overlap hold each path once, however the walk reaches it, and
// a file gone from under both is tombstoned once.
TEST(ReconcileWalk, OverlappingRootsListEachPathOnce) {
  WarmProject project;
  project.write("src/a.c", "int a;\n");
  project.write("src/b.c", "int b;\n");
  project.write("top.c", "int top;\n");
  waitOutFileTimeTick();
  // "src" and "src/" resolve to the same root, and "." also covers src. src/a.c is still listed
  // once.
  auto corpus = loadWarmCorpus({"src", ".", "src/"});
  std::multiset<std::string> kiln(corpus->kiln.paths.begin(), corpus->kiln.paths.end());
  ASSERT_EQ(kiln.count("src/a.c"), 1u);
  waitOutFileTimeTick();

  // The current file set, as the removal pass sees it.
  const auto current = [&] {
    std::set<std::string> files;
    FileSetCursor cursor(*corpus);
    while (auto path = nextUnflaggedFile(cursor)) files.emplace(*path);
    return files;
  };
  ASSERT_TRUE(reconcile(*corpus));
  EXPECT_TRUE(corpus->overlay.empty()) << overlayOf(*corpus).begin()->first;
  EXPECT_EQ(current(), (std::set<std::string>{"src/a.c", "src/b.c", "top.c"}));

  std::filesystem::remove(project.root + "/src/a.c");
  project.write("src/c.c", "int c;\n");
  waitOutFileTimeTick();
  ASSERT_TRUE(reconcile(*corpus));
  EXPECT_EQ(overlayOf(*corpus),
            (std::map<std::string, std::string>{{"src/a.c", std::string(kTombstone)}, {"src/c.c", "int c;\n"}}));
  EXPECT_EQ(current(), (std::set<std::string>{"src/b.c", "src/c.c", "top.c"}));
}

// A file rewritten at once after a reconcile may carry a time from the
// clock tick the reconcile started in: the next reconcile must still read it.
TEST(ReconcileWalk, AFileRewrittenRightAfterAReconcileIsReadByTheNext) {
  WarmProject project;
  // One worker, and no wait between a write and the next reconcile. Each round's token differs, so
  // a missed rewrite shows as a stale overlay.
  project.env.set("VOKA_WORKERS", "1");
  project.write("a.c", "token start\n");
  project.write("b.c", "int b;\n");
  waitOutFileTimeTick();
  auto corpus = loadWarmCorpus();
  ASSERT_TRUE(reconcile(*corpus));
  for (int round = 0; round < 200; ++round) {
    const std::string token = "token " + std::to_string(round) + "\n";
    project.write("a.c", token);
    ASSERT_TRUE(reconcile(*corpus));
    ASSERT_EQ(overlayOf(*corpus)["a.c"], token) << "round " << round;
  }
}

TEST(ReconcileWalk, ANewGenerationReloadsTheKiln) {
  struct Case {
    std::optional<std::string> before, after;
    bool reloads;
  };
  // A reload happens when the generation read from pair.gen differs from the loaded one. A missing
  // file or one over 128 characters counts as no generation, and a trailing \r\n does not change
  // it. So 128 x's to 129 x's reloads, while no generation to 129 x's does not.
  const Case cases[] = {
      {std::nullopt, std::nullopt, false},
      {"g1", "g1\r\n", false},
      {"g1", "g2", true},
      {std::nullopt, std::string(128, 'x'), true},
      {std::nullopt, std::string(129, 'x'), false},  // too long: no generation at all
      {std::string(128, 'x'), std::string(129, 'x'), true},
  };
  for (const Case& c : cases) {
    const std::string label = c.before.value_or("-") + " -> " + c.after.value_or("-");
    WarmProject project;
    project.write("a.c", "int a;\n");
    project.write("b.c", "int b;\n");
    if (c.before) testing::writePairGen(project.state, *c.before);
    waitOutFileTimeTick();
    auto corpus = loadWarmCorpus();
    project.write("a.c", "int a2;\n");
    project.write("c.c", "int c;\n");
    ASSERT_TRUE(reconcile(*corpus));
    ASSERT_EQ(corpus->overlay.size(), 2u);
    // Set by hand so that a reload can be seen clearing it.
    corpus->fresh = true;

    if (c.after) testing::writePairGen(project.state, *c.after);
    else std::filesystem::remove(project.state + "/pair.gen");
    waitOutFileTimeTick();
    ASSERT_TRUE(reconcile(*corpus)) << label;
    EXPECT_EQ(corpus->reload_epoch.load(), c.reloads ? 1u : 0u) << label;
    EXPECT_EQ(corpus->fresh, !c.reloads) << label;
    if (c.reloads) {
      // The fresh kiln holds every change; its walk found nothing newer.
      EXPECT_TRUE(corpus->overlay.empty()) << label;
      EXPECT_EQ(kilnFiles(*corpus), (std::set<std::string>{"a.c", "b.c", "c.c"})) << label;
      // The reloaded kiln holds a.c's rewritten bytes, not those from the first load.
      EXPECT_EQ(corpus->kiln.contents[*kilnFileId(*corpus, "a.c")], "int a2;\n") << label;
    } else {
      EXPECT_EQ(corpus->overlay.size(), 2u) << label;
    }
  }
}

// A reload that fails for another reason than memory leaves the corpus as
// it was and is not usable; here the reload's walk finds no descriptor left.
TEST(ReconcileWalk, AFailedReloadChangesNothing) {
  WarmProject project;
  project.write("src/a.c", "int a;\n");
  testing::writePairGen(project.state, "g1");
  waitOutFileTimeTick();
  auto corpus = loadWarmCorpus();

  testing::writePairGen(project.state, "g2");
  Result<bool> usable = true;
  {
    // Every descriptor below the lowest free one is in use: no open succeeds.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // dup returns the lowest unused descriptor number, which is closed again at once.
    const int lowest_free = ::dup(0);
    ASSERT_GE(lowest_free, 0);
    ::close(lowest_free);
    rlimit none = saved;
    // With the soft limit at that number, a new descriptor would have to fall below it, and every
    // such number is taken.
    none.rlim_cur = static_cast<rlim_t>(lowest_free);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    bool expired = false;
    // No ASSERT sits between lowering and restoring the limit, so the test never returns with the
    // limit still lowered.
    usable = reconcileFull(*corpus, 0, expired);
    ::setrlimit(RLIMIT_NOFILE, &saved);
  }
  ASSERT_TRUE(usable.ok()) << errorName(usable.error());
  // The reload's failure is reported as an unusable result, not as an error. The old generation,
  // kiln and counters stay as they were.
  EXPECT_FALSE(*usable);
  EXPECT_EQ(corpus->generation, "g1");
  EXPECT_EQ(corpus->reload_epoch.load(), 0u);
  EXPECT_EQ(kilnFiles(*corpus), std::set<std::string>{"src/a.c"});
  EXPECT_EQ(corpus->full_reconciles.load(), 0u);
  EXPECT_FALSE(corpus->rules_dirty);
}

TEST(ReconcileWalk, RootsThatAreNotDirectories) {
  WarmProject project;
  testing::CapturedSink sink;
  project.write("src/a.c", "int a;\n");
  project.write("top.c", "int top;\n");
  // A relative link to its own name, so resolving it loops.
  ASSERT_EQ(::symlink("loop", (project.root + "/loop").c_str()), 0);
  waitOutFileTimeTick();

  // A regular file as a root: listed by the corpus walk, its times queried.
  auto with_file = loadWarmCorpus({"top.c", "src"});
  EXPECT_TRUE(reconcile(*with_file));
  EXPECT_TRUE(with_file->overlay.empty());
  project.write("top.c", "int top2;\n");
  EXPECT_TRUE(reconcile(*with_file));
  EXPECT_EQ(overlayOf(*with_file), (std::map<std::string, std::string>{{"top.c", "int top2;\n"}}));

  // A missing root and a root that is a link loop are not usable.
  for (std::string_view missing : {"gone", "loop"}) {
    auto corpus = loadWarmCorpus({"src", missing});
    // Clears whatever the load wrote, so only the reconcile's warning is checked.
    sink.take();
    EXPECT_FALSE(reconcile(*corpus)) << missing;
    // The warning names the root as it was given.
    EXPECT_NE(sink.take().find("sorvik: " + std::string(missing) + ": "), std::string::npos) << missing;
    EXPECT_EQ(corpus->full_reconciles.load(), 0u);
  }
}

TEST(ReconcileWalk, AnUnreadableSubdirectoryIsNotUsableAfterItsWarning) {
  WarmProject project;
  project.write("src/a.c", "int a;\n");
  project.write("src/locked/b.c", "int b;\n");
  waitOutFileTimeTick();
  auto corpus = loadWarmCorpus();
  const std::int64_t reconciled_at = corpus->reconciled_at_ns;
  const std::string locked = project.root + "/src/locked";
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  struct Restore {
    std::string path;
    // Restores the mode on scope exit, even after a failed assertion, so the directory can be read
    // and removed again.
    ~Restore() { ::chmod(path.c_str(), 0755); }
  } restore{locked};
  testing::ModesBindRoot bind(project.tmp.path());
  // If the directory still opens, modes do not restrict this user and the test cannot run.
  if (Directory::open("src/locked")) GTEST_SKIP() << "modes do not deny this user reads";

  testing::CapturedSink sink;
  EXPECT_FALSE(reconcile(*corpus));
  EXPECT_EQ(sink.take(), "sorvik: src/locked: Permission denied (os error 13)\n");
  // An unusable reconcile keeps the old reconcile time.
  EXPECT_EQ(corpus->reconciled_at_ns, reconciled_at);
  EXPECT_TRUE(corpus->overlay.empty());  // src/locked/b.c is not taken for gone
}

TEST(ReconcileWalk, APastDeadlineStopsBeforeTheFirstReread) {
  WarmProject project;
  project.write("a.c", "int a;\n");
  waitOutFileTimeTick();
  auto corpus = loadWarmCorpus();
  project.write("a.c", "int a2;\n");
  const std::int64_t reconciled_at = corpus->reconciled_at_ns;
  bool expired = false;
  // A deadline of 1 has already passed, so the reconcile gives up before re-reading a.c and counts
  // one deadline hit.
  const Result<bool> usable = reconcileFull(*corpus, 1, expired);
  ASSERT_TRUE(usable.ok());
  EXPECT_FALSE(*usable);
  EXPECT_TRUE(expired);
  EXPECT_EQ(corpus->deadline_hits.load(), 1u);
  EXPECT_EQ(corpus->reconciled_at_ns, reconciled_at);
  EXPECT_TRUE(corpus->overlay.empty());
}

TEST(ReconcileWalk, WorkerCountFromTheEnvironment) {
  // Clamped to at least 1, so a reported count of 0 still gives one worker.
  const unsigned processors = std::max(1u, processorCount());
  // "0" rises to 1, "+4" is accepted, an underscore between digits is skipped ("1_0" is 10), and
  // 5000 is capped at 1024. Spaces, letters, leading or trailing underscores, "-0" and the empty
  // string fall back to the processor count.
  const std::pair<std::optional<std::string>, std::uint32_t> cases[] = {
      {std::nullopt, processors}, {"0", 1},          {"+4", 4},          {"1_0", 10},        {"5000", 1024},
      {" 4", processors},         {"4 ", processors}, {"x", processors},  {"_4", processors}, {"4_", processors},
      {"-0", processors},         {"", processors},
  };
  for (const auto& [value, workers] : cases) {
    testing::ScopedEnv env;
    if (value) env.set("VOKA_WORKERS", *value);
    else env.unset("VOKA_WORKERS");
    EXPECT_EQ(reconcileWorkerCount(readCorpusSettings()), workers) << value.value_or("(unset)");
  }
}

TEST(ReconcileWalk, WalkersGrowWithTheCorpusUnlessTheEnvironmentSays) {
  const std::uint64_t processors = std::max(1u, processorCount());
  // One walker per kFilesPerWalker files, rounded down with a minimum of 1, capped at the
  // processor count. For example, 3 * kFilesPerWalker + 5 files gives 3.
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {0, 1},
      {kFilesPerWalker - 1, 1},
      {2 * kFilesPerWalker, std::min<std::uint64_t>(2, processors)},
      {3 * kFilesPerWalker + 5, std::min<std::uint64_t>(3, processors)},
      {1'000 * kFilesPerWalker, processors},
  };
  {
    testing::ScopedEnv env;
    env.unset("VOKA_WORKERS");
    for (const auto& [files, walkers] : cases)
      EXPECT_EQ(reconcileWalkers(readCorpusSettings(), files), walkers) << files;
  }
  testing::ScopedEnv env;
  env.set("VOKA_WORKERS", "3");
  // VOKA_WORKERS overrides both the file count and the processor cap.
  EXPECT_EQ(reconcileWalkers(readCorpusSettings(), 0), 3u);
  EXPECT_EQ(reconcileWalkers(readCorpusSettings(), 1'000 * kFilesPerWalker), 3u);
}

TEST(ReconcileWalk, OneAndEightWorkersReconcileAlike) {
  WarmProject project;
  for (int d = 0; d < 12; ++d)
    for (int f = 0; f < 10; ++f)
      project.write("d" + std::to_string(d) + "/s" + std::to_string(d % 3) + "/f" + std::to_string(f) + ".c",
                    "int x" + std::to_string(f) + ";\n");
  waitOutFileTimeTick();
  auto one = loadWarmCorpus();
  auto eight = loadWarmCorpus();
  // Six even directories, each with one rewrite, one new file and one removal, give the 18 overlay
  // entries expected below.
  for (int d = 0; d < 12; d += 2) {
    const std::string dir = "d" + std::to_string(d) + "/s" + std::to_string(d % 3);
    project.write(dir + "/f1.c", "changed\n");
    project.write(dir + "/new.c", "new\n");
    std::filesystem::remove(project.root + "/" + dir + "/f2.c");
  }
  waitOutFileTimeTick();
  {
    testing::ScopedEnv env;
    // The setting is changed between the two reconciles, so each corpus runs with its own worker
    // count.
    env.set("VOKA_WORKERS", "1");
    ASSERT_TRUE(reconcile(*one));
    env.set("VOKA_WORKERS", "8");
    ASSERT_TRUE(reconcile(*eight));
  }
  EXPECT_EQ(overlayOf(*one).size(), 18u);
  EXPECT_EQ(overlayOf(*one), overlayOf(*eight));
  EXPECT_EQ(currentFiles(*one), currentFiles(*eight));
}

TEST(ReconcileWalk, TheReconcileLensTracesOneProgressLine) {
  // Times are rounded to one decimal: 12.46 becomes 12.5 and 0.76 becomes 0.8. The walk and reread
  // parts are separated by a two-byte UTF-8 separator.
  EXPECT_EQ(reconcileProgressLine(12.46, 3400, 0.76),
            "reconcileFull: walk 12.5 ms (3400 files) \xC2\xB7 reread 0.8 ms\n");

  WarmProject project;
  project.env.set("VOKA_TRACE", "reconcile");
  project.write("a.c", "int a;\n");
  project.write("sub/b.c", "int b;\n");
  project.write("sub/c.c", "int c;\n");
  auto corpus = loadWarmCorpus();
  testing::CapturedSink sink;  // its lenses from VOKA_TRACE
  ASSERT_TRUE(reconcile(*corpus));
  // Three files are written, so the traced count must be 3, while the times vary.
  const std::string line("reconcileFull: walk [0-9]+\\.[0-9] ms \\(3 files\\) \xC2\xB7 reread [0-9]+\\.[0-9] ms\n");
  const std::string traced = sink.take();
  EXPECT_TRUE(testing::regexMatches(traced, line)) << traced;
}

// Change-feed mode: a full walk seeds the feed and makes the corpus fresh;
// a fresh corpus is not walked again unless a reconcile is forced. The
// pending paths are drained by every reconcile.
TEST(ReconcileWalk, ChangeFeedFlags) {
  WarmProject project;
  project.write("a.c", "int a;\n");
  waitOutFileTimeTick();
  auto corpus = loadWarmCorpus();
  corpus->change_feed = true;
  {
    std::lock_guard guard(corpus->pending.lock);
    corpus->pending.paths.emplace("a.c");
    corpus->pending.overflow = true;
  }
  // The first reconcile is a full walk. It seeds the feed, marks the corpus fresh, drains the
  // pending paths and clears `overflow`.
  ASSERT_TRUE(reconcile(*corpus));
  EXPECT_TRUE(corpus->feed_seeded);
  EXPECT_TRUE(corpus->fresh);
  EXPECT_TRUE(corpus->pending.paths.empty());
  EXPECT_FALSE(corpus->pending.overflow);

  project.write("a.c", "int a2;\n");
  // The corpus is fresh and the reconcile is not forced, so there is no walk. a.c's rewrite goes
  // unseen and full_reconciles stays at 1.
  ASSERT_TRUE(reconcile(*corpus));
  EXPECT_TRUE(corpus->overlay.empty());
  EXPECT_EQ(corpus->full_reconciles.load(), 1u);

  // Forced: walked, and `fresh` left as it was.
  corpus->force_reconcile = true;
  ASSERT_TRUE(reconcile(*corpus));
  EXPECT_EQ(overlayOf(*corpus), (std::map<std::string, std::string>{{"a.c", "int a2;\n"}}));
  EXPECT_EQ(corpus->full_reconciles.load(), 2u);
  EXPECT_TRUE(corpus->fresh);

  // Not fresh, with a complete record of changes: the pass over the drained
  // paths settles them without a walk.
  corpus->force_reconcile = false;
  corpus->fresh = false;
  corpus->pending.change_feed_active = true;
  corpus->pending.paths.emplace("b.c");
  project.write("b.c", "int b;\n");
  ASSERT_TRUE(reconcile(*corpus));
  EXPECT_EQ(overlayOf(*corpus).count("b.c"), 1u);
  EXPECT_EQ(corpus->full_reconciles.load(), 2u);
  // An incremental reconcile reads b.c alone and counts apart from full ones.
  EXPECT_EQ(corpus->incremental_reconciles.load(), 1u);
  EXPECT_TRUE(corpus->fresh);
  EXPECT_TRUE(corpus->pending.paths.empty());
}

// Files that change while the walk runs, a file that becomes a directory:
// every reconcile ends usable or not, never in a crash, and a quiet one
// afterwards sees the final state.
TEST(ReconcileWalk, FilesChangingUnderTheWalk) {
  WarmProject project;
  project.env.set("VOKA_WORKERS", "4");
  // Forty files spread over d0 to d3, which the churn thread removes or rewrites.
  for (int i = 0; i < 40; ++i) project.write("d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".c", "x\n");
  project.write("turn.c", "file\n");
  waitOutFileTimeTick();
  auto corpus = loadWarmCorpus();

  std::atomic<bool> stop{false};
  // Every third round removes a file, and the others rewrite it with the round number.
  std::thread churn([&] {
    for (int round = 0; !stop.load(); ++round) {
      const std::string path = project.root + "/d" + std::to_string(round % 4) + "/f" + std::to_string(round % 40) + ".c";
      if (round % 3 == 0) std::filesystem::remove(path);
      else project.write("d" + std::to_string(round % 4) + "/f" + std::to_string(round % 40) + ".c", std::to_string(round));
    }
  });
  for (int i = 0; i < 20; ++i) {
    bool expired = false;
    // While the churn runs, only the absence of errors is required; usable may be either.
    EXPECT_TRUE(reconcileFull(*corpus, 0, expired).ok());
  }
  stop.store(true);
  churn.join();

  // turn.c becomes a directory holding a file, so the next reconcile must tombstone the old path
  // and add the new one.
  std::filesystem::remove(project.root + "/turn.c");
  project.write("turn.c/inner.c", "inner\n");
  ASSERT_TRUE(reconcile(*corpus));
  std::set<std::string> on_disk;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(project.root)) {
    const std::string rel = std::filesystem::relative(entry.path(), project.root).string();
    // The expected set is the regular files on disk whose relative path does not start with '.'.
    if (entry.is_regular_file() && rel.front() != '.') on_disk.insert(rel);
  }
  EXPECT_EQ(currentFiles(*corpus), on_disk);
  EXPECT_EQ(overlayOf(*corpus)["turn.c"], kTombstone);
  EXPECT_EQ(overlayOf(*corpus)["turn.c/inner.c"], "inner\n");
}

}  // namespace
}  // namespace sorvik
