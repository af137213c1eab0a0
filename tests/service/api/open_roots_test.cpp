// The roots of a handle through the C entries: resolved once at open (a
// later chdir of the host changes nothing), refused at open when one does
// not exist or cannot be opened, and normalised so that each file is
// searched once however the roots overlap. And the content shard: what the
// kiln took from it is its own, so a shard truncated or rewritten in place
// after the open reaches no search.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "service/api/fixed_string_lines.h"
#include "service/api/kept_diagnostics.h"
#include "service/service_handle.h"
#include "sorvik/service.h"
#include "support/deep_chain.h"
#include "support/run_sorvik.h"
#include "support/scoped_cwd.h"
#include "support/voka_writer.h"
#include "support/warm_project.h"

namespace sorvik {
namespace {

using testing::WarmProject;

// Opens over the roots; the code, and the handle when it opened.
struct Opened {
  int code = 0;
  ServiceHandle* handle = nullptr;
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  explicit Opened(std::vector<std::string> roots) {
    std::vector<const char*> pointers;
    for (const std::string& root : roots) pointers.push_back(root.c_str());
    handle = reinterpret_cast<ServiceHandle*>(0x5eed);
    code = serviceOpen(pointers.data(), pointers.size(), &handle);
    if (code != 0) {
      EXPECT_EQ(handle, reinterpret_cast<ServiceHandle*>(0x5eed)) << "stored on failure";
      handle = nullptr;
    }
  }
  ~Opened() { deinitWarmCorpus(handle); }
};

std::vector<std::string> search(ServiceHandle* handle, const char* pattern) {
  return testing::fixedStringLines(handle, pattern);
}

struct RootsProject : WarmProject {
  testing::KeptDiagnostics kept;
  std::string elsewhere = tmp.join("elsewhere");

  RootsProject() {
    write("top.c", "int needle_top;\n");
    write("src/a.c", "int needle_a;\n");
    write("src/sub/b.c", "int needle_b;\n");
    // Another tree with the same names: a handle that followed the host's
    // current directory would answer from it.
    tmp.write("elsewhere/top.c", "int needle_other;\n");
    tmp.write("elsewhere/src/a.c", "int needle_other;\n");
    tmp.write("elsewhere/src/sub/b.c", "int needle_other;\n");
    tmp.mkdir("elsewhere/.git");
  }
};

TEST(OpenRoots, RelativeRootsKeepTheirMeaningAfterTheHostMoves) {
  RootsProject project;
  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{"."}, {"src/a.c:1:int needle_a;", "src/sub/b.c:1:int needle_b;", "top.c:1:int needle_top;"}},
      {{}, {"src/a.c:1:int needle_a;", "src/sub/b.c:1:int needle_b;", "top.c:1:int needle_top;"}},
      {{"./src/"}, {"src/a.c:1:int needle_a;", "src/sub/b.c:1:int needle_b;"}},
      {{"src/a.c", "top.c"}, {"src/a.c:1:int needle_a;", "top.c:1:int needle_top;"}},
  };
  for (const auto& [roots, expected] : cases) {
    const std::string label = roots.empty() ? "(none)" : roots[0];
    Opened opened(roots);
    ASSERT_EQ(opened.code, 0) << label;
    EXPECT_EQ(search(opened.handle, "needle"), expected) << label;
    {
      testing::ScopedCwd moved(project.elsewhere);
      // The spelling of the paths is the host's, their meaning the open's.
      EXPECT_EQ(search(opened.handle, "needle"), expected) << label;
      project.write("src/a.c", "int needle_a;\nint needle_a2;\n");
      std::vector<std::string> grown = expected;
      const auto at = std::find(grown.begin(), grown.end(), "src/a.c:1:int needle_a;");
      if (at != grown.end()) grown.insert(at + 1, "src/a.c:2:int needle_a2;");
      EXPECT_EQ(search(opened.handle, "needle"), grown) << label;
      project.write("src/a.c", "int needle_a;\n");
    }
    EXPECT_EQ(search(opened.handle, "needle"), expected) << label;
  }
}

TEST(OpenRoots, AHostMovingWhileOtherThreadsSearchChangesNothing) {
  RootsProject project;
  Opened opened({"."});
  ASSERT_EQ(opened.code, 0);
  const std::vector<std::string> expected = search(opened.handle, "needle");
  ASSERT_EQ(expected.size(), 3u);
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> searchers;
  for (int t = 0; t < 3; ++t) {
    searchers.emplace_back([&] {
      for (int i = 0; i < 20; ++i) wrong += search(opened.handle, "needle") != expected;
    });
  }
  std::thread mover([&] {
    while (!done) {
      ::chdir(project.elsewhere.c_str());
      ::chdir(project.root.c_str());
    }
  });
  for (std::thread& searcher : searchers) searcher.join();
  done = true;
  mover.join();
  EXPECT_EQ(wrong.load(), 0);
}

// An open names the directory it holds by the descriptor itself, so
// another host thread's chdir in the middle of it fails nothing.
TEST(OpenRoots, OpensWhileAnotherThreadChangesDirectoryAllSucceed) {
  RootsProject project;
  const std::string root = project.root;
  std::atomic<bool> done{false};
  std::thread mover([&] {
    while (!done) {
      if (::chdir(project.elsewhere.c_str()) != 0 || ::chdir(project.tmp.path().c_str()) != 0) break;
    }
  });
  int failed = 0;
  for (int i = 0; i < 200; ++i) {
    Opened opened({root});
    failed += opened.code != 0;
  }
  Opened last({root});
  done = true;
  mover.join();
  EXPECT_EQ(failed, 0);
  ASSERT_EQ(last.code, 0);
  EXPECT_EQ(search(last.handle, "needle"),
            (std::vector<std::string>{root + "/src/a.c:1:int needle_a;", root + "/src/sub/b.c:1:int needle_b;",
                                      root + "/top.c:1:int needle_top;"}));
}

// A current directory that was removed has no name and lies in no project:
// absolute roots are served from it all the same, relative ones are not.
TEST(OpenRoots, ARemovedCurrentDirectoryServesAbsoluteRoots) {
  RootsProject project;
  const std::string gone = project.tmp.join("gone");
  project.tmp.mkdir("gone");
  testing::ScopedCwd at(gone);
  ASSERT_EQ(::rmdir(gone.c_str()), 0);
  {
    Opened opened({project.root + "/src"});
    ASSERT_EQ(opened.code, 0);
    EXPECT_EQ(search(opened.handle, "needle"),
              (std::vector<std::string>{project.root + "/src/a.c:1:int needle_a;",
                                        project.root + "/src/sub/b.c:1:int needle_b;"}));
    project.write("src/a.c", "int needle_a;\nint needle_a2;\n");
    EXPECT_EQ(search(opened.handle, "needle_a2"),
              (std::vector<std::string>{project.root + "/src/a.c:2:int needle_a2;"}));
  }
  for (const std::vector<std::string>& roots : {std::vector<std::string>{}, std::vector<std::string>{"."},
                                                std::vector<std::string>{"src"}}) {
    Opened opened(roots);
    EXPECT_EQ(opened.code, -3) << (roots.empty() ? "(none)" : roots[0]);
  }
}

// A file below the longest path the system takes in one call is read,
// searched and looked for on disk from the anchor, in pieces.
TEST(OpenRoots, AFileBelowTheLongestPathIsFoundFromTheAnchor) {
  RootsProject project;
  const testing::DeepChain chain(project.root + "/deep", 30, {30});
  ASSERT_GT(chain.files().back().size() - project.root.size(), std::size_t{PATH_MAX});
  Opened opened({"deep"});
  ASSERT_EQ(opened.code, 0);
  const std::vector<std::string> lines = search(opened.handle, "int f30");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], chain.files().back().substr(project.root.size() + 1) + ":1:int f30;");
  testing::ScopedCwd moved(project.elsewhere);
  EXPECT_EQ(search(opened.handle, "int f30"), lines);
}

TEST(OpenRoots, ARootThatCannotBeOpenedRefusesTheOpen) {
  RootsProject project;
  ::mkfifo((project.root + "/fifo").c_str(), 0644);
  project.tmp.mkdir("proj/locked");
  ::chmod((project.root + "/locked").c_str(), 0);
  const bool root_user = ::geteuid() == 0;  // opens whatever the mode says
  const std::pair<std::vector<std::string>, int> cases[] = {
      {{"missing"}, SORVIK_OPEN_FAILED},
      {{".", "missing"}, SORVIK_OPEN_FAILED},
      {{"missing", "."}, SORVIK_OPEN_FAILED},
      {{"src", "src/missing.c"}, SORVIK_OPEN_FAILED},
      {{"fifo"}, SORVIK_OPEN_FAILED},
      {{"", "./"}, 0},  // both the current directory
      {{"locked"}, root_user ? 0 : SORVIK_OPEN_FAILED},
  };
  for (const auto& [roots, code] : cases) {
    Opened opened(roots);
    EXPECT_EQ(opened.code, code) << roots[0] << " " << roots.size();
  }
  ::chmod((project.root + "/locked").c_str(), 0755);
  // The good roots alone open and answer.
  Opened good({".", "src"});
  ASSERT_EQ(good.code, 0);
  EXPECT_EQ(search(good.handle, "needle").size(), 3u);
}

TEST(OpenRoots, OverlappingRootsSearchEachFileOnce) {
  RootsProject project;
  const std::string absolute = std::filesystem::canonical(project.root).string();
  std::filesystem::create_directory_symlink(project.root + "/src", project.root + "/link");
  const std::vector<std::string> all = {"src/sub/b.c:1:int needle_b;", "src/a.c:1:int needle_a;",
                                        "top.c:1:int needle_top;"};
  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{".", "."}, all},
      {{".", "./", ""}, all},
      {{"src", "."}, all},
      {{".", "src"}, all},
      {{".", "src/sub", "src/sub/b.c", "src/a.c"}, all},
      {{"src/sub/b.c", "src/sub"}, {"src/sub/b.c:1:int needle_b;"}},
      {{"src", "src/"}, {"src/sub/b.c:1:int needle_b;", "src/a.c:1:int needle_a;"}},
      // Another spelling of a root named already: the first one's spelling.
      {{".", absolute}, all},
      {{"src", "link"}, {"src/sub/b.c:1:int needle_b;", "src/a.c:1:int needle_a;"}},
      // Nested under another spelling: each file under the first root that reaches it.
      {{absolute + "/src/sub", "."},
       {absolute + "/src/sub/b.c:1:int needle_b;", "src/a.c:1:int needle_a;", "top.c:1:int needle_top;"}},
      {{"link/sub", "."}, {"link/sub/b.c:1:int needle_b;", "src/a.c:1:int needle_a;", "top.c:1:int needle_top;"}},
  };
  for (const auto& [roots, expected] : cases) {
    std::string label;
    for (const std::string& root : roots) label += "[" + root + "]";
    Opened opened(roots);
    ASSERT_EQ(opened.code, 0) << label;
    std::vector<std::string> found = search(opened.handle, "needle");
    std::sort(found.begin(), found.end());
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(found, sorted) << label;
    // After an edit the lines still come once, from the new bytes.
    testing::waitOutFileTimeTick();
    project.write("src/sub/b.c", "int needle_b;\nint needle_b2;\n");
    found = search(opened.handle, "needle_b");
    const std::size_t b_lines = std::count_if(expected.begin(), expected.end(),
                                              [](const std::string& line) { return line.find("b.c") != std::string::npos; });
    EXPECT_EQ(found.size(), 2 * b_lines) << label;
    std::sort(found.begin(), found.end());
    EXPECT_EQ(std::unique(found.begin(), found.end()), found.end()) << label;
    project.write("src/sub/b.c", "int needle_b;\n");
  }
}

// A content shard that holds every file unchanged, as the family's tool
// writes it, in a project of its own.
struct ShardedProject : RootsProject {
  ShardedProject() {
    testing::writeTreeRoot(state, std::filesystem::canonical(root).string());
    testing::waitOutFileTimeTick();
    const std::vector<testing::VokaDocument> docs = {
        {"top.c", "int needle_top;\n"}, {"src/a.c", "int needle_a;\n"}, {"src/sub/b.c", "int needle_b;\n"}};
    testing::writeContentShard(state, docs, wallClockNs());
  }
  std::string shard() const { return state + "/content.shard"; }
};

TEST(OpenRoots, AShardChangedInPlaceAfterTheOpenReachesNoSearch) {
  ShardedProject project;
  Opened opened({"."});
  ASSERT_EQ(opened.code, 0);
  ASSERT_TRUE(opened.handle->corpus.kiln.shard.loaded);
  std::size_t taken = 0;
  for (std::uint32_t id : opened.handle->corpus.kiln.shard.kiln_ids) taken += id != kNotTaken;
  EXPECT_EQ(taken, 3u);
  EXPECT_FALSE(opened.handle->corpus.kiln.shard.file.valid());
  const std::vector<std::string> expected = search(opened.handle, "needle");
  ASSERT_EQ(expected.size(), 3u);

  // Truncated in place: the pages a mapping would have read are gone.
  std::filesystem::resize_file(project.shard(), 0);
  EXPECT_EQ(search(opened.handle, "needle"), expected);
  // Rewritten in place with other bytes of the same length.
  const std::string bytes = testing::buildContentShard(
      std::vector<testing::VokaDocument>{
          {"top.c", "int needle_XXX;\n"}, {"src/a.c", "int needle_Y;\n"}, {"src/sub/b.c", "int needle_Z;\n"}},
      wallClockNs());
  {
    FILE* file = std::fopen(project.shard().c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  EXPECT_EQ(search(opened.handle, "needle"), expected);
  std::filesystem::resize_file(project.shard(), 10);
  EXPECT_EQ(search(opened.handle, "needle"), expected);
}

// The driver as a host: the shard truncated to nothing between two
// searches. A mapping would fault on the second search; the host lives on
// and answers the same lines.
TEST(OpenRoots, TheDriverSurvivesATruncatedShard) {
  ShardedProject project;
  testing::RunOptions options;
  options.cwd = project.root;
  options.home = project.tmp.join("home");
  project.tmp.mkdir("home");
  options.stdin_data = "search -F -- needle\nwrite .voka/content.shard\nsearch -F -- needle\n";
  const testing::RunResult run = testing::runProgram(SVCDRIVE_BINARY, {"."}, options);
  const std::string lines =
      "src/a.c\t1\t0\t4-10\tint needle_a;\n"
      "src/sub/b.c\t1\t0\t4-10\tint needle_b;\n"
      "top.c\t1\t0\t4-10\tint needle_top;\n"
      "any=1\nrc=0\n";
  EXPECT_EQ(run.out, "open rc=0\n" + lines + "rc=0\n" + lines);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(std::filesystem::file_size(project.shard()), 0u);
}

}  // namespace
}  // namespace sorvik
