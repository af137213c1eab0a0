#include "corpus/changed_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/clock.h"
#include "walk_fixture.h"

namespace sorvik {
namespace {

using testing::WalkFixture;

constexpr std::int64_t kSecond = 1'000'000'000;

// Sets a file's modification time; its change time becomes now.
void setMtime(const std::string& path, std::int64_t ns) {
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = ns / kSecond;
  times[1].tv_nsec = ns % kSecond;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// File times come from a coarse clock: step past its granularity so that
// "after the stamp" is unambiguous.
void waitPastClockTick() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

std::vector<std::string> changed(std::span<const std::string_view> roots, std::int64_t since) {
  ChangedFiles list;
  EXPECT_EQ(walkChangedFiles(roots, since, list), Error::None);
  std::sort(list.paths.begin(), list.paths.end());
  return list.paths;
}

TEST(ChangedFiles, RootContainment) {
  struct Case {
    std::string_view path, root;
    bool under;
  };
  const Case cases[] = {
      {"src/a.c", "src", true},  {"src", "src", true},   {"srcx/a.c", "src", false},
      {"a.c", ".", true},        {"a.c", "", true},      {"src/a.c", "src/a", false},
      {"src/a/b", "src/a", true}, {"/abs/x", "/abs", true}, {"sr", "src", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isUnderRoot(c.path, c.root), c.under) << c.path << " " << c.root;
}

TEST(ChangedFiles, ChangedTestTakesEitherTime) {
  const DirStamp old{100, true}, fresh{500, true}, unknown{0, false};
  EXPECT_FALSE(isChangedSince(old, old, 200));
  EXPECT_TRUE(isChangedSince(fresh, old, 200));
  EXPECT_TRUE(isChangedSince(old, fresh, 200));
  EXPECT_TRUE(isChangedSince(DirStamp{200, true}, old, 200));  // at the stamp counts
  EXPECT_TRUE(isChangedSince(unknown, old, 200));
  EXPECT_TRUE(isChangedSince(old, unknown, 200));
}

class ChangedWalk : public WalkFixture {
 protected:
  // A repository whose files are all old, the ignore rules and skip list
  // set; returns a stamp past every file time.
  std::int64_t writeBeforeStamp(std::span<const char* const> files) {
    mkdir(".git");
    write(".gitignore", "ignored_dir/\n*.o\n");
    for (const char* f : files) write(f, "text\n");
    const std::int64_t long_ago = 1'000'000 * kSecond;
    for (const char* f : files) setMtime(dir_.join(f), long_ago);
    env_.set("VOKA_SKIP", "skipme");
    waitPastClockTick();
    const std::int64_t since = wallClockNs();
    waitPastClockTick();
    return since;
  }
};

TEST_F(ChangedWalk, FindsExactlyTheFilesTouchedAfterTheStamp) {
  const char* files[] = {"src/old.c",       "src/new.c",         "src/renamed.c", "src/deleted.c",
                         "src/empty.c",     ".cache/c.c",        ".config/c.c",   "ignored_dir/i.c",
                         "src/x.o",         "skipme/s.c",        "src/.hidden.c", "src/deep/er/d.c",
                         "src/deep/old.c",  "node_modules/n.js"};
  const std::int64_t since = writeBeforeStamp(files);

  write("src/new.c", "changed\n");
  write("src/empty.c", "");
  write("src/deep/er/d.c", "changed\n");
  ::chmod(dir_.join("src/renamed.c").c_str(), 0600);  // change time only
  std::filesystem::remove(dir_.join("src/deleted.c"));
  for (const char* f : {".cache/c.c", ".config/c.c", "ignored_dir/i.c", "src/x.o", "skipme/s.c",
                        "src/.hidden.c", "node_modules/n.js"})
    write(f, "changed but never reported\n");
  std::filesystem::create_symlink("old.c", dir_.join("src/link.c"));

  const std::vector<std::string> expected = {"src/deep/er/d.c", "src/empty.c", "src/new.c",
                                             "src/renamed.c"};
  const std::string_view dot[] = {"."};
  EXPECT_EQ(changed(dot, since), expected);
  for (std::string_view root : {"src", "src/", "./src", "./src/"}) {
    const std::string_view roots[] = {root};
    EXPECT_EQ(changed(roots, since), expected) << root;
  }
  const std::string_view deep[] = {"src/deep"};
  EXPECT_EQ(changed(deep, since), std::vector<std::string>{"src/deep/er/d.c"});
  EXPECT_EQ(*countChangedFiles(dot, since), 4u);
  EXPECT_EQ(*countChangedFiles(dot, wallClockNs() + 3600 * kSecond), 0u);
}

// The folds' single pass: every file the corpus load would read, each once
// and flagged by the changed test, and the directories whose own change time
// moved (a renamed directory does; the files it carried do not).
TEST_F(ChangedWalk, SurveyListsEveryAdmittedFileAndTheChangedDirectories) {
  const char* files[] = {"src/old.c",   "src/new.c",       "src/chmod.c",   "src/deep/er/d.c", "src/deep/old.c",
                         ".cache/c.c",  ".config/c.c",     "ignored_dir/i.c", "src/x.o",       "skipme/s.c",
                         "src/.hidden.c", "node_modules/n.js", "lib/l.c"};
  const std::int64_t since = writeBeforeStamp(files);

  write("src/new.c", "changed\n");
  ::chmod(dir_.join("src/chmod.c").c_str(), 0600);  // change time only
  std::filesystem::rename(dir_.join("src/deep"), dir_.join("src/moved"));
  write(".config/c.c", "changed but never reported\n");
  write("src/.ignore", "matches_nothing\n");
  std::filesystem::create_symlink("old.c", dir_.join("src/link.c"));

  for (std::string_view root : {".", "./", "src", "./src/"}) {
    const std::string_view roots[] = {root};
    FileSurvey survey = surveyFiles(roots, since);
    std::vector<std::pair<std::string, bool>> got;
    for (const FileSurvey::File& f : survey.files) got.emplace_back(f.path, f.changed);
    std::vector<std::pair<std::string, bool>> expected = {
        {"src/chmod.c", true}, {"src/moved/er/d.c", false}, {"src/moved/old.c", false}, {"src/new.c", true},
        {"src/old.c", false}};
    std::vector<std::string> dirs = {"src", "src/moved"};
    if (root.find("src") == std::string_view::npos) {
      expected.insert(expected.begin(), {"lib/l.c", false});
    }
    EXPECT_EQ(got, expected) << root;
    // The root "." lists no entry of its own that changed; "src" did.
    EXPECT_EQ(survey.changed_dirs, dirs) << root;
    EXPECT_EQ(survey.rule_dirs, std::vector<std::string>{"src"}) << root;
  }

  // Overlapping roots list a file once per root; the last stamp, none changed.
  const std::string_view overlapping[] = {"src/moved", "src"};
  FileSurvey twice = surveyFiles(overlapping, wallClockNs() + 3600 * kSecond);
  EXPECT_EQ(twice.files.size(), 7u);
  EXPECT_EQ(std::count_if(twice.files.begin(), twice.files.end(), [](const FileSurvey::File& f) { return f.changed; }), 0);
  EXPECT_TRUE(twice.changed_dirs.empty());
}

TEST_F(ChangedWalk, WorkersScanWideTreesAndRootsThatDoNotExist) {
  // More top-level directories than the expansion keeps for itself, so the
  // worker threads do the scanning.
  for (int i = 0; i < 200; ++i) write("w/d" + std::to_string(i) + "/f.c", "x\n");
  write("w/d7/.hidden/h.c", "x\n");
  write("w/d8/target/t.c", "x\n");
  write("w/d9/.ignore", "*.c\n");
  const std::string_view roots[] = {"w", "missing"};
  auto found = changed(roots, 0);
  EXPECT_EQ(found.size(), 199u);
  EXPECT_FALSE(std::binary_search(found.begin(), found.end(), "w/d9/f.c"));
  EXPECT_TRUE(std::binary_search(found.begin(), found.end(), "w/d8/f.c"));
  const std::string_view none[] = {"missing"};
  EXPECT_EQ(*countChangedFiles(none, 0), 0u);
}

// Builds a chain of `depth` directories below `top` through descriptors:
// the whole path is far longer than the system accepts in one call.
void makeDeepChain(const std::string& top, int depth) {
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(::mkdirat(fd, "dd", 0755), 0);
    int next = ::openat(fd, "dd", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  int file = ::openat(fd, "bottom.c", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, "x\n", 2), 2);
  ::close(file);
  ::close(fd);
}

// Removes the chain bottom-up through descriptors.
void removeDeepChain(const std::string& top, int depth) {
  std::vector<int> fds;
  fds.push_back(::open(top.c_str(), O_RDONLY | O_DIRECTORY));
  for (int i = 0; i < depth && fds.back() >= 0; ++i)
    fds.push_back(::openat(fds.back(), "dd", O_RDONLY | O_DIRECTORY));
  if (fds.back() >= 0) ::unlinkat(fds.back(), "bottom.c", 0);
  for (std::size_t i = fds.size() - 1; i > 0; --i) {
    ::close(fds[i]);
    ::unlinkat(fds[i - 1], "dd", AT_REMOVEDIR);
  }
  ::close(fds[0]);
}

TEST_F(ChangedWalk, TwoThousandLevelsDeepDoNotExhaustTheStack) {
  constexpr int kDepth = 2000;
  for (int i = 0; i < 100; ++i) write("t/d" + std::to_string(i) + "/f.c", "x\n");
  makeDeepChain(dir_.join("t/d0"), kDepth);
  const std::string_view roots[] = {"t"};
  auto found = changed(roots, 0);
  std::string bottom = "t/d0/";
  for (int i = 0; i < kDepth; ++i) bottom += "dd/";
  bottom += "bottom.c";
  // Each level holds one descriptor while the scan is below it; under a
  // tight descriptor limit the bottom is skipped, but nothing crashes.
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur > 4 * kDepth) {
    EXPECT_EQ(found.size(), 101u);
    EXPECT_TRUE(std::find(found.begin(), found.end(), bottom) != found.end());
  }
  removeDeepChain(dir_.join("t/d0"), kDepth);
}

}  // namespace
}  // namespace sorvik
