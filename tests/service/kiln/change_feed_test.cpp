#include "service/kiln/change_feed.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include "platform/fs.h"
#include "service/kiln/overlay.h"
#include "service/kiln/reconcile.h"
#include "support/test_scale.h"
#include "support/warm_project.h"

namespace sorvik {
namespace {

using testing::WarmProject;
using testing::waitOutFileTimeTick;
using testing::caseCount;

constexpr std::string_view kTombstone = "(tombstone)";

// A project whose corpus runs in change-feed mode, seeded by a full walk.
struct FeedProject {
  WarmProject project;
  std::string abs;  // the project's canonical location
  std::unique_ptr<WarmCorpus> corpus;

  FeedProject() {
    auto real = realPath(project.root);
    abs = real ? *real : project.root;
  }

  void start(std::vector<std::string_view> roots = {}) {
    waitOutFileTimeTick();
    corpus = testing::loadWarmCorpus(roots);
    corpus->change_feed = true;
    corpus->pending.change_feed_active = true;
    ASSERT_TRUE(reconcile());
    ASSERT_TRUE(corpus->feed_seeded);
  }

  bool reconcile() {
    bool expired = false;
    const Result<bool> usable = reconcileFull(*corpus, 0, expired);
    EXPECT_TRUE(usable.ok()) << errorName(usable.error());
    return usable.ok() && *usable;
  }

  // Reports the paths as events and reconciles; true when the change-feed
  // pass settled them (and no full walk ran).
  bool feed(const std::vector<std::string>& paths, bool overflow = false) {
    const std::uint64_t incremental = corpus->incremental_reconciles.load();
    const std::uint64_t full = corpus->full_reconciles.load();
    {
      std::lock_guard guard(corpus->pending.lock);
      for (const std::string& path : paths) corpus->pending.paths.insert(path);
      corpus->pending.overflow = overflow;
    }
    corpus->fresh = false;
    EXPECT_TRUE(reconcile());
    const std::uint64_t incremental_runs = corpus->incremental_reconciles.load() - incremental;
    const std::uint64_t full_runs = corpus->full_reconciles.load() - full;
    EXPECT_EQ(incremental_runs + full_runs, 1u);
    return incremental_runs == 1;
  }

  std::string at(std::string_view relative) const { return abs + "/" + std::string(relative); }
  void remove(std::string_view relative) const { std::filesystem::remove_all(at(relative)); }

  std::set<std::string> currentFiles() const {
    std::set<std::string> files;
    FileSetCursor cursor(*corpus);
    while (auto path = nextUnflaggedFile(cursor)) files.emplace(*path);
    return files;
  }

  std::string overlayOf(const std::string& path) const {
    auto it = corpus->overlay.find(path);
    if (it == corpus->overlay.end()) return "(none)";
    return it->second.tombstone ? std::string(kTombstone) : it->second.content;
  }
};

void writeTree(const WarmProject& project) {
  project.write("top.c", "int top;\n");
  project.write("src/a.c", "int a;\n");
  project.write("src/sub/b.c", "int b;\n");
  project.write("src/sub/deeper/c.c", "int c;\n");
}

// Which pass a report takes: the change-feed pass settles ordinary edits,
// and anything that may move the ignore rules, the repository setup or the
// roots, or a feed that lost events, takes the full walk.
TEST(FeedReconcile, WhichPassSettlesAReport) {
  struct Case {
    const char* label;
    std::vector<std::string_view> roots;
    std::vector<std::string> reported;  // relative to the project, made absolute; "=" prefix: as given
    bool overflow;
    bool incremental;
  };
  const Case cases[] = {
      {"edit", {}, {"src/a.c"}, false, true},
      {"edit relative", {}, {"=src/a.c"}, false, true},
      {"edit under a root", {"src"}, {"src/a.c"}, false, true},
      {".gitignore", {}, {"src/.gitignore"}, false, false},
      {".ignore", {}, {"src/sub/.ignore"}, false, false},
      {".vokaignore", {}, {".vokaignore"}, false, false},
      {".git", {}, {".git"}, false, false},
      {".git/commondir", {}, {".git/commondir"}, false, false},
      {".git/info/exclude", {}, {".git/info/exclude"}, false, false},
      {".git/objects passed over", {}, {".git/objects/ab/cdef", "src/a.c"}, false, true},
      {"the implicit root", {}, {""}, false, false},
      {"a root", {"src"}, {"src"}, false, false},
      {"outside every root", {"src"}, {"top.c"}, false, false},
      {"outside the tree", {}, {"=/"}, false, false},
      {"root .", {"."}, {"src/a.c"}, false, false},
      {"root ending in /", {"src/"}, {"src/a.c"}, false, false},
      {"overlapping roots", {"src", "src/sub"}, {"src/a.c"}, false, false},
      {"overlapping roots spelled apart", {"src", "@src/sub"}, {"src/a.c"}, false, false},
      {"overflowed feed", {}, {"src/a.c"}, true, false},
  };
  for (const Case& c : cases) {
    FeedProject feed;
    writeTree(feed.project);
    feed.project.write(".git/objects/ab/cdef", "blob\n");
    // "@": below the project's absolute path.
    std::vector<std::string> root_texts;
    for (std::string_view root : c.roots)
      root_texts.push_back(root.starts_with('@') ? feed.at(std::string(root.substr(1))) : std::string(root));
    feed.start(std::vector<std::string_view>(root_texts.begin(), root_texts.end()));
    feed.project.write("src/a.c", "int a2;\n");
    std::vector<std::string> paths;
    for (const std::string& path : c.reported) {
      if (path.starts_with('=')) paths.push_back(path.substr(1));
      else paths.push_back(path.empty() ? feed.abs : feed.at(path));
    }
    EXPECT_EQ(feed.feed(paths, c.overflow), c.incremental) << c.label;
    // Either way the next search sees the edit.
    EXPECT_EQ(feed.overlayOf("src/a.c"), "int a2;\n") << c.label;
  }
}

// Roots inside one another keep each file once, under the first root that
// reaches it; an edit reported by the feed must not bring it back under the
// other root's spelling.
TEST(FeedReconcile, NestedRootsKeepAnEditedFileOnce) {
  FeedProject feed;
  writeTree(feed.project);
  const std::string sub = feed.at("src/sub");
  feed.start({"src", sub});
  const std::set<std::string> files = {"src/a.c", "src/sub/b.c", "src/sub/deeper/c.c"};
  ASSERT_EQ(feed.currentFiles(), files);
  feed.project.write("src/sub/b.c", "int b2;\n");
  feed.feed({feed.at("src/sub/b.c")});
  EXPECT_EQ(feed.currentFiles(), files);
  EXPECT_EQ(feed.overlayOf("src/sub/b.c"), "int b2;\n");
}

// What the change-feed pass leaves in the corpus after each kind of change.
TEST(FeedReconcile, SettlesWhatChanged) {
  const std::string long_dir = "src/" + std::string(200, 'd');
  const std::string long_file = long_dir + "/" + std::string(100, 'f') + ".c";
  struct Case {
    const char* label;
    std::function<void(const FeedProject&)> change;
    std::vector<std::string> reported;
    std::map<std::string, std::string> overlay;  // path -> bytes, kTombstone or "(none)"
  };
  const Case cases[] = {
      {"new and deleted files",
       [](const FeedProject& f) {
         f.project.write("src/new.c", "int n;\n");
         f.remove("src/a.c");
       },
       {"src/new.c", "src/a.c"},
       {{"src/new.c", "int n;\n"}, {"src/a.c", "(tombstone)"}}},
      {"renamed directory",
       [](const FeedProject& f) { std::filesystem::rename(f.at("src/sub"), f.at("src/moved")); },
       {"src/sub", "src/moved"},
       {{"src/sub/b.c", "(tombstone)"},
        {"src/sub/deeper/c.c", "(tombstone)"},
        {"src/moved/b.c", "int b;\n"},
        {"src/moved/deeper/c.c", "int c;\n"}}},
      {"ignored directory",
       [](const FeedProject& f) {
         f.project.write("src/.ignore", "sub/\n");
         f.project.write("src/sub/b.c", "int b2;\n");
       },
       {"src/sub"},
       {{"src/sub/b.c", "(tombstone)"}, {"src/sub/deeper/c.c", "(tombstone)"}}},
      {"another case of a live file", [](const FeedProject&) {}, {"src/A.c"}, {{"src/a.c", "(none)"}}},
      {"another case of a deleted file", [](const FeedProject& f) { f.remove("src/a.c"); }, {"src/A.C"},
       {{"src/a.c", "(tombstone)"}}},
      {"a 300-byte path under a suspect directory", [](const FeedProject&) {},
       {"src/" + std::string(200, 'D')},
       {{long_file, "(none)"}}},
      {"a 300-byte path edited",
       [&](const FeedProject& f) { f.project.write(long_file, "long2\n"); },
       {long_file},
       {{long_file, "long2\n"}}},
  };
  for (const Case& c : cases) {
    FeedProject feed;
    writeTree(feed.project);
    feed.project.write(long_file, "long\n");
    feed.start();
    c.change(feed);
    std::vector<std::string> paths;
    for (const std::string& path : c.reported) paths.push_back(feed.at(path));
    EXPECT_TRUE(feed.feed(paths)) << c.label;
    std::set<std::string> expected_files = {"top.c", "src/a.c", "src/sub/b.c", "src/sub/deeper/c.c", long_file};
    for (const auto& [path, bytes] : c.overlay) {
      EXPECT_EQ(feed.overlayOf(path), bytes) << c.label << ": " << path;
      if (bytes == kTombstone) expected_files.erase(path);
      else expected_files.insert(path);
    }
    EXPECT_EQ(feed.currentFiles(), expected_files) << c.label;
  }
}

// A file written before a reconcile's start stamp whose event arrives only
// after that reconcile drained the set: the next pass still reads it.
TEST(FeedReconcile, AnEventArrivingAfterTheDrainIsNotLost) {
  FeedProject feed;
  writeTree(feed.project);
  feed.start();
  feed.project.write("src/a.c", "int a2;\n");
  waitOutFileTimeTick();
  ASSERT_TRUE(feed.feed({}));
  EXPECT_EQ(feed.overlayOf("src/a.c"), "(none)");
  ASSERT_TRUE(feed.feed({feed.at("src/a.c")}));
  EXPECT_EQ(feed.overlayOf("src/a.c"), "int a2;\n");
}

// Path -> bytes of every file a search over the corpus would read.
std::map<std::string, std::string> searchableFiles(const WarmCorpus& corpus) {
  std::map<std::string, std::string> files;
  FileSetCursor cursor(corpus);
  while (auto path = nextUnflaggedFile(cursor)) {
    auto entry = corpus.overlay.find(*path);
    if (entry != corpus.overlay.end()) files.emplace(*path, entry->second.content);
    else files.emplace(*path, corpus.kiln.contents[*kilnFileId(corpus, *path)]);
  }
  return files;
}

// The fed corpus answers as one loaded afresh from the disk would.
void expectSameAsFreshLoad(const FeedProject& feed, const std::string& label) {
  auto fresh = testing::loadWarmCorpus();
  EXPECT_EQ(searchableFiles(*feed.corpus), searchableFiles(*fresh)) << label;
}

// Random edits, creations, deletions, renames of files and directories and
// ignore-file changes, each reported as the events a watcher would see.
TEST(FeedReconcile, RandomChangesMatchAFreshLoad) {
  const std::size_t seeds = caseCount(3, 40);
  const std::size_t steps = caseCount(20, 60);
  const char* dirs[] = {"d0", "d0/e", "d1", "d1/e/f", "d2"};
  for (std::size_t seed = 0; seed < seeds; ++seed) {
    std::mt19937 rng(static_cast<std::uint32_t>(seed));
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    FeedProject feed;
    for (const char* dir : dirs) feed.project.write(std::string(dir) + "/x.c", "x\n");
    feed.start();
    std::string trail;
    for (std::size_t step = 0; step < steps; ++step) {
      const std::string dir = dirs[pick(std::size(dirs))];
      const std::string file = dir + "/" + "f" + std::to_string(pick(6)) + (pick(2) ? ".c" : ".h");
      std::vector<std::string> reported;
      switch (pick(7)) {
        case 0:
        case 1:  // edit or create
          feed.project.write(file, "v" + std::to_string(step) + "\n");
          reported = {file};
          break;
        case 2:  // delete
          feed.remove(file);
          reported = {file};
          break;
        case 3: {  // rename a file
          const std::string to_dir = dirs[pick(std::size(dirs))];
          const std::string to = to_dir + "/r" + std::to_string(step) + ".c";
          if (!pathExists(feed.at(file)) || !isDirectory(feed.at(to_dir))) continue;
          std::filesystem::rename(feed.at(file), feed.at(to));
          reported = {file, to};
          break;
        }
        case 4: {  // rename a directory
          const std::string to = dir + "_m" + std::to_string(step);
          if (!pathExists(feed.at(dir))) continue;
          std::filesystem::rename(feed.at(dir), feed.at(to));
          reported = {dir, to};
          break;
        }
        case 5:  // a new directory with files
          feed.project.write(dir + "/n" + std::to_string(step) + "/g.c", "g\n");
          reported = {dir + "/n" + std::to_string(step)};
          break;
        case 6:  // the ignore rules change
          feed.project.write(dir + "/.ignore", pick(2) ? "*.h\n" : "f1.c\nn*/\n");
          reported = {dir + "/.ignore"};
          break;
      }
      std::vector<std::string> paths;
      for (const std::string& path : reported) paths.push_back(feed.at(path));
      trail += " " + reported.front();
      feed.feed(paths);
      expectSameAsFreshLoad(feed, "seed " + std::to_string(seed) + ":" + trail);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Reports no watcher should send, or that race the pass: each is settled
// or walked, never a crash, and the corpus ends as a fresh load sees it.
TEST(FeedReconcile, BadReportsSettleOrWalk) {
  struct Case {
    const char* label;
    std::function<std::vector<std::string>(const FeedProject&)> report;
  };
  const Case cases[] = {
      {"100,000 paths",
       [](const FeedProject& f) {
         std::vector<std::string> paths;
         for (int i = 0; i < 100'000; ++i) paths.push_back(f.at("src/gone" + std::to_string(i) + ".c"));
         return paths;
       }},
      {"dot-dot", [](const FeedProject& f) { return std::vector<std::string>{f.at("src/sub/../a.c"), "src/../src/a.c"}; }},
      {"outside every root", [](const FeedProject&) { return std::vector<std::string>{"/tmp", "../x"}; }},
      {"symlinked directory",
       [](const FeedProject& f) {
         std::filesystem::create_directory_symlink(f.at("src/sub"), f.at("src/link"));
         return std::vector<std::string>{f.at("src/link"), f.at("src/link/b.c")};
       }},
      {"4,000-byte path",
       [](const FeedProject& f) {
         std::string path = f.at("src");
         while (path.size() < 4'000) path += "/" + std::string(200, 'q');
         return std::vector<std::string>{path, std::string(5'000, 'z')};
       }},
      {"vanished before the pass",
       [](const FeedProject& f) {
         f.project.write("src/brief.c", "brief\n");
         f.project.write("src/briefdir/x.c", "x\n");
         f.remove("src/brief.c");
         f.remove("src/briefdir");
         return std::vector<std::string>{f.at("src/brief.c"), f.at("src/briefdir"), f.at("src/briefdir/x.c")};
       }},
      {"empty and relative to nowhere", [](const FeedProject&) { return std::vector<std::string>{"", "./", "a//b"}; }},
  };
  for (const Case& c : cases) {
    FeedProject feed;
    writeTree(feed.project);
    feed.start();
    feed.project.write("src/a.c", "int a2;\n");
    std::vector<std::string> paths = c.report(feed);
    paths.push_back(feed.at("src/a.c"));
    feed.feed(paths);
    expectSameAsFreshLoad(feed, c.label);
  }
}

// A directory on the skip list is entered by no walk: what appears in it
// stays out of the corpus whether the file or the directory is reported.
TEST(FeedReconcile, SkippedDirectoriesStayOut) {
  FeedProject feed;
  feed.project.env.set("VOKA_SKIP", "vendor");
  writeTree(feed.project);
  feed.project.write("src/vendor/v.c", "int v;\n");
  feed.start();
  feed.project.write("src/vendor/w.c", "int w;\n");
  feed.project.write("src/vendor/deep/x.c", "int x;\n");
  EXPECT_TRUE(feed.feed({feed.at("src/vendor/w.c"), feed.at("src/vendor/deep"), feed.at("src")}));
  expectSameAsFreshLoad(feed, "skip list");
  EXPECT_EQ(feed.currentFiles().count("src/vendor/w.c"), 0u);
}

}  // namespace
}  // namespace sorvik
