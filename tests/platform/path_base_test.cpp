// A path base stands in for the current directory of one thread and of the
// threads it starts, whatever the process's current directory is meanwhile.
#include "platform/path_base.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/dir_listing.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "support/scoped_cwd.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::ScopedCwd;
using testing::TempDir;

// Two trees with the same names; the process stands in `elsewhere`, the
// base is `base`.
struct TwoTrees {
  TempDir tmp;
  std::string base_path;
  FileHandle base_dir;
  std::unique_ptr<ScopedCwd> cwd;

  // Builds base/ and elsewhere/ with the same names, f.txt holding its own tree's name and an
  // empty directory d, so every probe in looks() shows which tree it saw.
  TwoTrees() {
    for (const char* tree : {"base", "elsewhere"}) {
      tmp.write(std::string(tree) + "/f.txt", std::string(tree) + "\n");
      tmp.mkdir(std::string(tree) + "/d");
    }
    base_path = std::filesystem::canonical(tmp.join("base")).string();
    // The base is kept both as a canonical path and as an O_PATH directory descriptor, which
    // refers to the directory itself and cannot be read or written through.
    base_dir = FileHandle(::open(base_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    // From here the process's current directory is elsewhere, so any relative path not resolved
    // through the base lands there.
    cwd = std::make_unique<ScopedCwd>(tmp.join("elsewhere"));
  }
  // Each call builds a PathBase from the same descriptor and path; base_dir keeps the descriptor.
  PathBase base() const { return PathBase{base_dir.fd(), base_path}; }
};

// What the platform's path operations see of the tree they stand in.
std::vector<std::string> looks() {
  // Six probes in order: the file's text, a directory test, a directory open, the entry count of
  // ".", the current directory's name and the name realPath gives for d/.., which leads back to
  // the tree itself.
  std::vector<std::string> seen;
  auto text = readWholeFile("f.txt");
  seen.push_back(text ? *text : "unread");
  seen.push_back(isDirectory("d") ? "dir" : "no dir");
  seen.push_back(Directory::open("d").ok() ? "opened" : "not opened");
  auto listed = listDirectory(".");
  seen.push_back(listed ? std::to_string(listed->size()) + " entries" : "unlisted");
  auto here = currentDirectory();
  seen.push_back(here ? std::filesystem::path(*here).filename().string() : "nowhere");
  auto real = realPath("d/..");
  seen.push_back(real ? std::filesystem::path(*real).filename().string() : "unresolved");
  return seen;
}

// The expectations differ only in the file's text and the two directory names; "2 entries" are
// f.txt and d.
const std::vector<std::string> kBase = {"base\n", "dir", "opened", "2 entries", "base", "base"};
const std::vector<std::string> kElsewhere = {"elsewhere\n", "dir", "opened", "2 entries", "elsewhere", "elsewhere"};

TEST(PathBase, RelativePathsResolveFromTheBaseOnItsThreadAndTheThreadsItStarts) {
  TwoTrees trees;
  EXPECT_EQ(looks(), kElsewhere);
  {
    // While the scope lives, relative paths on this thread resolve from base.
    PathBaseScope scope(trees.base());
    EXPECT_EQ(looks(), kBase);
    std::vector<std::string> started;
    // A Thread started through the platform carries the base into the new thread.
    Thread thread = Thread::start([&] { started = looks(); });
    thread.join();
    EXPECT_EQ(started, kBase);
    // A thread of its own knows no base.
    std::vector<std::string> other;
    std::thread plain([&] { other = looks(); });
    plain.join();
    EXPECT_EQ(other, kElsewhere);
  }
  // Once the scope is gone, this thread resolves from the process's current directory again.
  EXPECT_EQ(looks(), kElsewhere);
}

TEST(PathBase, WritesAndRenamesLandInTheBase) {
  TwoTrees trees;
  {
    PathBaseScope scope(trees.base());
    // Each of these operations takes relative paths, and all their effects must land under base.
    ASSERT_EQ(createDirectory("made"), Error::None);
    auto file = FileHandle::createExclusive("made/new.tmp");
    ASSERT_TRUE(file.ok());
    ASSERT_EQ(file->writeAll("x"), Error::None);
    ASSERT_EQ(renameOver("made/new.tmp", "made/new"), Error::None);
    EXPECT_EQ(removeFile("f.txt"), Error::None);
  }
  // The checks go through TempDir's own paths, which do not depend on any base.
  EXPECT_EQ(trees.tmp.read("base/made/new"), "x");
  EXPECT_FALSE(std::filesystem::exists(trees.tmp.join("base/f.txt")));
  EXPECT_TRUE(std::filesystem::exists(trees.tmp.join("elsewhere/f.txt")));
}

TEST(PathBase, AChildStartsInTheBase) {
  TwoTrees trees;
  PathBaseScope scope(trees.base());
  const std::vector<std::string> argv{"sh", "-c", "cat f.txt"};
  // With -1 the child gets no input file; cat reads f.txt from the child's starting directory,
  // which must be the base although the process stands in elsewhere.
  auto child = ChildProcess::spawn(argv, -1);
  ASSERT_TRUE(child.ok());
  // Both stream limits are 64 KiB, far above the five bytes expected.
  ASSERT_EQ(child->collect(1 << 16, 1 << 16), Error::None);
  auto code = child->wait();
  EXPECT_TRUE(code.ok() && *code == 0);
  EXPECT_EQ(child->output(), "base\n");
}

// A base whose directory was moved is found where it went.
TEST(PathBase, AMovedBaseIsNamedWhereItIs) {
  TwoTrees trees;
  // The directory is renamed after the fixture opened its descriptor, so base_path now names
  // nothing while the descriptor still refers to the moved directory.
  std::filesystem::rename(trees.tmp.join("base"), trees.tmp.join("moved"));
  PathBaseScope scope(trees.base());
  // The reported name is "moved", which the stored path does not hold, so it comes from the
  // descriptor.
  auto here = currentDirectory();
  ASSERT_TRUE(here.ok());
  EXPECT_EQ(std::filesystem::path(*here).filename(), "moved");
  // Reads still go through the descriptor and find the original text.
  auto text = readWholeFile("f.txt");
  EXPECT_EQ(text ? *text : "unread", "base\n");
}

}  // namespace
}  // namespace sorvik
