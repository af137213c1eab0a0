// Several handles in one process, as an editor with two windows or an agent
// serving several repositories opens them: each answers exactly what a
// process that opened only that handle answers, from its own project (state
// directory, content shard, skip list, the environment as it was at its
// open), whichever handles were opened, searched or closed before it.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/thread_stacks.h"
#include "platform/threads.h"
#include "service/api/fixed_string_lines.h"
#include "service/api/kept_diagnostics.h"
#include "sorvik/service.h"
#include "support/process_caches.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/voka_writer.h"
#include "support/warm_project.h"

namespace sorvik {
namespace {

using testing::ScopedCwd;
using testing::TempDir;

// A handle opened over "." in `dir`, the process's current directory only
// while it opens.
struct Handle {
  ServiceHandle* handle = nullptr;
  explicit Handle(const std::string& dir) {
    ScopedCwd at(dir);
    EXPECT_EQ(serviceOpen(nullptr, 0, &handle), 0) << dir;
  }
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  void close() {
    deinitWarmCorpus(handle);
    handle = nullptr;
  }
};

std::vector<std::string> search(ServiceHandle* handle, const std::string& pattern) {
  return testing::fixedStringLines(handle, pattern);
}

using Lines = std::vector<std::string>;

// Projects side by side in one temporary directory, each with its state
// directory and repository marker. A project's content shard holds its files
// as written, stamped after them, so that a handle takes their bytes from the
// shard: from the wrong shard entry, a handle would answer another file's
// bytes (the files a test compares have equal lengths for that).
struct Projects {
  testing::FreshProcessCaches fresh;
  testing::ScopedEnv env;
  testing::KeptDiagnostics kept;
  TempDir tmp;

  Projects() {
    for (const char* name : {"VOKA_DIR", "VOKA_SKIP", "VOKA_CHARTER", "VOKA_NO_CONFIG", "VOKA_NO_KILN"})
      env.unset(name);
  }
  std::string dir(const std::string& relative) const { return tmp.join(relative); }
  void project(const std::string& root, std::initializer_list<std::pair<std::string, std::string>> files) const {
    tmp.mkdir(root + "/.voka");
    tmp.mkdir(root + "/.git");
    for (const auto& [path, text] : files) tmp.write(root + "/" + path, text);
  }
  // The shard of every file under the project as it stands now.
  void shard(const std::string& root) const {
    const std::string state = dir(root) + "/.voka";
    testing::writeTreeRoot(state, std::filesystem::canonical(dir(root)).string());
    testing::waitOutFileTimeTick();
    testing::writeContentShard(state, testing::readFixtureTree(dir(root)), wallClockNs());
  }
};

// A and B, each with a shard; "sub/x.txt" names a file in both, and B's
// "other/x.txt" is as long as its "sub/x.txt".
void writeAandB(const Projects& p) {
  p.project("A", {{"sub/x.txt", "alpha-A-sub\n"}});
  p.project("B", {{"sub/x.txt", "bravo-B-sub\n"}, {"other/x.txt", "bravo-B-oth\n"}});
  p.shard("A");
  p.shard("B");
}

TEST(HandleProjects, EachHandleReadsItsOwnProjectsShard) {
  Projects p;
  writeAandB(p);
  {
    // The first handle's place below its project root must not become the
    // second's: "sub/x.txt" names another file in B's shard.
    Handle a(p.dir("A/sub"));
    Handle b(p.dir("B/other"));
    EXPECT_EQ(search(a.handle, ""), Lines{"x.txt:1:alpha-A-sub"});
    EXPECT_EQ(search(b.handle, ""), Lines{"x.txt:1:bravo-B-oth"});
  }
  {
    // Closed first, the handle leaves nothing behind for the next.
    Handle a(p.dir("A/sub"));
    a.close();
    Handle b(p.dir("B/other"));
    EXPECT_EQ(search(b.handle, ""), Lines{"x.txt:1:bravo-B-oth"});
  }
}

TEST(HandleProjects, TwoDirectoriesOfOneProjectEachAnswerTheirOwnFiles) {
  Projects p;
  p.project("P", {{"sub1/x", "AAAA\n"}, {"sub2/x", "BBBB\n"}});
  p.shard("P");
  Handle one(p.dir("P/sub1"));
  Handle two(p.dir("P/sub2"));
  EXPECT_EQ(search(two.handle, "BBBB"), Lines{"x:1:BBBB"});
  EXPECT_EQ(search(two.handle, "AAAA"), Lines{});
  EXPECT_EQ(search(one.handle, "AAAA"), Lines{"x:1:AAAA"});
}

TEST(HandleProjects, ANestedProjectAnswersFromItsOwnStateDirectory) {
  Projects p;
  p.project("O", {{"sub/x.txt", "outer-O-sub\n"}});
  p.project("O/I", {{"x.txt", "inner-I-top\n"}});
  p.shard("O/I");
  p.shard("O");
  Handle outer(p.dir("O/sub"));
  Handle inner(p.dir("O/I"));
  EXPECT_EQ(search(inner.handle, ""), Lines{"x.txt:1:inner-I-top"});
  EXPECT_EQ(search(outer.handle, ""), Lines{"x.txt:1:outer-O-sub"});
}

TEST(HandleProjects, EachHandleKeepsOutOfItsOwnProjectsSkippedDirectories) {
  Projects p;
  for (const char* root : {"A", "B"})
    p.project(root, {{"keep/x.txt", "needle keep\n"}, {"vendor/y.txt", "needle vendor\n"}});
  p.tmp.write("A/.voka/skips.list", "keep\n");
  p.tmp.write("B/.voka/skips.list", "vendor\n");
  Handle a(p.dir("A"));
  Handle b(p.dir("B"));
  EXPECT_EQ(search(b.handle, "needle"), Lines{"keep/x.txt:1:needle keep"});
  EXPECT_EQ(search(a.handle, "needle"), Lines{"vendor/y.txt:1:needle vendor"});
}

// The environment a handle answers by is the one it was opened in: a later
// change of it moves no open handle, and the next handle opens by it.
TEST(HandleProjects, TheEnvironmentIsReadWhenAHandleOpens) {
  Projects p;
  p.project("A", {{"keep/x.txt", "needle keep\n"}, {"vendor/y.txt", "needle vendor\n"}});
  p.env.set("VOKA_SKIP", "vendor");
  Handle skipping(p.dir("A"));
  p.env.unset("VOKA_SKIP");
  Handle walking(p.dir("A"));
  EXPECT_EQ(search(skipping.handle, "needle"), Lines{"keep/x.txt:1:needle keep"});
  EXPECT_EQ(search(walking.handle, "needle"), (Lines{"keep/x.txt:1:needle keep", "vendor/y.txt:1:needle vendor"}));
}

TEST(HandleProjects, HandlesOfTwoProjectsSearchedFromTwoThreadsAtOnce) {
  Projects p;
  writeAandB(p);
  Handle a(p.dir("A/sub"));
  Handle b(p.dir("B/other"));
  const Lines want_a{"x.txt:1:alpha-A-sub"};
  const Lines want_b{"x.txt:1:bravo-B-oth"};
  std::atomic<int> wrong{0};
  std::thread ta([&] {
    for (int i = 0; i < 40; ++i) wrong += search(a.handle, "") != want_a;
  });
  std::thread tb([&] {
    for (int i = 0; i < 40; ++i) wrong += search(b.handle, "") != want_b;
  });
  ta.join();
  tb.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The process's address space in bytes, as /proc counts it.
std::uint64_t addressSpaceBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

// What the walkers' stacks hold between searches belongs to the process,
// not to each handle: the address space of many idle handles, each walked
// by eight walkers once, grows by far less than a stack per handle.
TEST(HandleProjects, IdleHandlesHoldNoStacksOfTheirOwn) {
  Projects p;
  p.project("A", {{"a.txt", "needle a\n"}, {"b/b.txt", "needle b\n"}, {"c/c.txt", "needle c\n"}});
  p.env.set("VOKA_WORKERS", "8");
  std::vector<std::unique_ptr<Handle>> handles;
  const auto openAndSearch = [&](int count) {
    for (int i = 0; i < count; ++i) {
      handles.push_back(std::make_unique<Handle>(p.dir("A")));
      EXPECT_EQ(search(handles.back()->handle, "needle").size(), 3u);
    }
  };
  openAndSearch(4);
  const std::uint64_t before = addressSpaceBytes();
  constexpr int kMore = 24;
  openAndSearch(kMore);
  const std::uint64_t after = addressSpaceBytes();
  ASSERT_GT(before, 0u);
  // Seven walkers' kept stacks per handle would add 112 MiB each.
  EXPECT_LT(after - std::min(after, before), std::uint64_t{kMore} * (4u << 20)) << before << " -> " << after;
  EXPECT_LE(processThreadStacks().kept(), processorCount());
}

}  // namespace
}  // namespace sorvik
