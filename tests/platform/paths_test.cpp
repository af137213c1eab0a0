/*
 * Tests the path helpers: string functions that strip, normalise, join and recognise absolute
 * paths, then functions that touch the file system, namely canonical resolution with a lexical
 * fallback, paths relative to the current directory, read-only mappings and opening only regular
 * files for reading. Each test builds its own tree in a TempDir and sets the current directory
 * with ScopedCwd where relative paths matter.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "support/scoped_cwd.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::ScopedCwd;
using testing::TempDir;

TEST(Paths, SmallPureHelpers) {
  // stripDotSlash removes one leading "./" or a lone ".", never more: "././a" keeps its second
  // "./", and ".x" is a name, not a dot.
  const std::pair<std::string_view, std::string_view> strip[] = {
      {"./", ""}, {".", ""}, {".x", ".x"}, {"./a", "a"}, {"././a", "./a"}, {"a/./b", "a/./b"}, {"", ""},
  };
  for (auto [in, out] : strip) EXPECT_EQ(stripDotSlash(in), out) << in;

  // ".//" is the current directory, never the file system's root.
  const std::pair<std::string_view, std::string_view> normalize[] = {
      {"./", ""},         {".//", ""},        {".///", ""},       {".", "."},        {"./.", "."},
      {"/", "/"},         {"//", "/"},        {"/.", "/"},        {"", ""},          {"src///", "src"},
      {"././src/", "src"}, {".//src", "src"}, {"src/.//", "src"}, {"src/./.", "src"}, {"a/./", "a"},
      {"a/./b/", "a/./b"}, {"a/..", "a/.."},  {"file.", "file."},
  };
  // normalizePathArg drops a leading "./", trailing slashes and trailing "/." parts; a lone "."
  // stays "." while "./" becomes empty, the root stays "/", and inner "./" and ".." are never
  // resolved.
  for (auto [in, out] : normalize) EXPECT_EQ(normalizePathArg(in), out) << in;

  // joinDirName leaves out "." and an empty directory; otherwise it adds one slash even after one
  // already there, so "src/" and "a.c" give "src//a.c".
  EXPECT_EQ(joinDirName(".", "a.c"), "a.c");
  EXPECT_EQ(joinDirName("", "a.c"), "a.c");
  EXPECT_EQ(joinDirName("src/", "a.c"), "src//a.c");
  EXPECT_EQ(joinDirName("src", ""), "src/");

  // Both POSIX and Windows forms count: a leading slash or backslash, or a drive letter with a
  // separator; "C:a" lacks the separator and "1" is no drive letter.
  const std::pair<std::string_view, bool> absolute[] = {
      {"/a", true},   {"\\a", true},  {"//srv/share", true}, {"\\\\?\\C:\\x", true},
      {"C:/a", true}, {"c:\\a", true}, {"C:a", false},        {"a/b", false},
      {"", false},    {"1:/a", false},
  };
  for (auto [in, abs] : absolute) EXPECT_EQ(isAbsolutePath(in), abs) << in;
}

TEST(Paths, CanonicalPathResolvesLinksOrFallsBackToLexicalForm) {
  TempDir dir;
  dir.mkdir("real/sub");
  std::filesystem::create_directory_symlink(dir.join("real"), dir.join("link"));
  // canonicalPath writes its answer into the caller's buffer and returns a view of it, followed
  // there by a NUL, as checked below.
  char buffer[kPathBufferBytes];

  auto through_link = canonicalPath(dir.join("link/sub"), buffer);
  ASSERT_TRUE(through_link);
  EXPECT_EQ(*through_link, dir.join("real/sub"));
  EXPECT_EQ(buffer[through_link->size()], '\0');

  ScopedCwd cwd(dir.join("real"));
  // The components after sub/.. do not exist, yet a path still comes back, formed lexically: ".."
  // removes sub, doubled slashes and "." go, and the trailing slash is dropped.
  auto missing = canonicalPath("sub/../nope//x/./y/", buffer);
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, dir.join("real/nope/x/y"));
  EXPECT_EQ(canonicalPath(".", buffer), dir.join("real"));
  // ".." above the root stays at the root.
  EXPECT_EQ(canonicalPath("/../..", buffer), "/");

  // Too small for the whole answer: nothing rather than a truncated path.
  std::string exact = dir.join("real/sub");
  // A buffer exactly as long as the path has no room for the NUL and gets nothing; one byte more
  // suffices.
  std::vector<char> tight(exact.size());
  EXPECT_FALSE(canonicalPath("sub", tight));
  tight.resize(exact.size() + 1);
  EXPECT_EQ(canonicalPath("sub", tight), exact);

  // An empty path and one with an embedded NUL both give nothing.
  EXPECT_FALSE(canonicalPath("", buffer));
  EXPECT_FALSE(canonicalPath(std::string_view("a\0b", 3), buffer));
}

TEST(Paths, RelativeToCwd) {
  TempDir dir;
  dir.mkdir("proj");
  dir.mkdir("project2");
  ScopedCwd cwd(dir.join("proj"));
  std::string here = dir.join("proj");
  // The current directory itself maps to an empty path, with or without a trailing slash.
  EXPECT_EQ(relativeToCwd(here), "");
  EXPECT_EQ(relativeToCwd(here + "/src/a.c"), "src/a.c");
  // A sibling whose name merely extends this directory's name stays whole.
  EXPECT_EQ(relativeToCwd(dir.join("project2/a.c")), dir.join("project2/a.c"));
  // A relative path and the root come back unchanged.
  EXPECT_EQ(relativeToCwd("src/a.c"), "src/a.c");
  EXPECT_EQ(relativeToCwd(here + "/"), "");
  EXPECT_EQ(relativeToCwd("/"), "/");
}

TEST(Paths, MapFileReadOnly) {
  TempDir dir;
  dir.write("f.txt", "hello mapping");
  auto file = FileHandle::openRead(dir.join("f.txt"));
  ASSERT_TRUE(file);
  // Maps only the first five of the file's 13 bytes.
  auto view = mapFileReadOnly(*file, 5);
  ASSERT_TRUE(view) << errorName(view.error());
  file->close();  // the view outlives the handle
  EXPECT_EQ(view->text(), "hello");

  auto again = FileHandle::openRead(dir.join("f.txt"));
  ASSERT_TRUE(again);
  // A zero length fails as Unexpected, 1 MiB past a 13-byte file as OutOfMemory, and a directory
  // as MemoryMappingNotSupported.
  EXPECT_EQ(mapFileReadOnly(*again, 0).error(), Error::Unexpected);
  EXPECT_EQ(mapFileReadOnly(*again, 1 << 20).error(), Error::OutOfMemory);
  auto directory = FileHandle::openRead(dir.path());
  ASSERT_TRUE(directory);
  EXPECT_EQ(mapFileReadOnly(*directory, 1).error(), Error::MemoryMappingNotSupported);
}

// Only a regular file opens, and it reads as one: a directory would read
// as an empty file, a FIFO would block.
TEST(Paths, OpenFileForReadingRefusesSpecialFiles) {
  TempDir dir;
  dir.write("f", "x");
  ASSERT_EQ(::mkfifo(dir.join("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("f", dir.join("to-f").c_str()), 0);
  ASSERT_EQ(::symlink(".", dir.join("to-dir").c_str()), 0);
  // A symbolic link to the regular file opens like the file, and both reads return its one byte.
  for (const char* name : {"f", "to-f"}) {
    auto file = openFileForReading(dir.join(name));
    ASSERT_TRUE(file) << name;
    EXPECT_EQ(::fcntl(file->fd(), F_GETFL) & O_NONBLOCK, 0) << name;  // reads wait as reads of files do
    char byte = 0;
    auto read = file->read(std::span<char>(&byte, 1));
    EXPECT_TRUE(read && *read == 1 && byte == 'x') << name;
  }
  // A directory is refused as IsDir whether named directly or through a link; the test returns
  // only if opening the FIFO does not wait for a writer.
  EXPECT_EQ(openFileForReading(dir.path()).error(), Error::IsDir);
  EXPECT_EQ(openFileForReading(dir.join("to-dir")).error(), Error::IsDir);
  EXPECT_EQ(openFileForReading(dir.join("fifo")).error(), Error::Unsupported);
  EXPECT_EQ(openFileForReading(dir.join("missing")).error(), Error::FileNotFound);
}

}  // namespace
}  // namespace sorvik
