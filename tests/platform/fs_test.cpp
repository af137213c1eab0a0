/*
 * Tests the file readers that accept only regular files and the path lookups that reach long
 * paths. openRegularError runs FileHandle::openRegular, readRegularFile and
 * MappedFile::openRegular on one path and requires them to agree on success and on the error.
 * Non-regular targets must be refused without blocking, and sizes are checked against a 1 MiB
 * limit. Paths longer than PATH_MAX must still resolve, whether given as absolute or relative
 * paths, with doubled separators, with "..", or through a link.
 */
#include "platform/fs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <climits>

#include "support/deep_chain.h"
#include "support/fifo_guard.h"
#include "support/scoped_cwd.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::TempDir;

// The 1 MiB size limit given to every reader here.
constexpr std::uint64_t kLimit = 1u << 20;

// Every reader that takes only regular files answers the same way.
Error openRegularError(const std::string& path) {
  // All three readers run on the same path, so a difference between them shows as a failed EXPECT.
  auto handle = FileHandle::openRegular(path, kLimit);
  auto text = readRegularFile(path, kLimit);
  auto mapped = MappedFile::openRegular(path, kLimit);
  EXPECT_EQ(handle.ok(), text.ok()) << path;
  EXPECT_EQ(handle.ok(), mapped.ok()) << path;
  if (handle.ok()) return Error::None;
  EXPECT_EQ(text.error(), handle.error()) << path;
  EXPECT_EQ(mapped.error(), handle.error()) << path;
  return handle.error();
}

TEST(RegularFile, RefusesWhatIsNotARegularFileWithoutBlocking) {
  TempDir tmp;
  tmp.write("plain", "bytes");
  tmp.mkdir("dir");
  testing::makeFifo(tmp.join("fifo"));
  ASSERT_EQ(::symlink("plain", tmp.join("to-plain").c_str()), 0);
  ASSERT_EQ(::symlink("fifo", tmp.join("to-fifo").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", tmp.join("to-device").c_str()), 0);
  // A sparse file larger than the limit: refused from its size, unread.
  tmp.write("sparse", "");
  // The sparse file is 20 GiB in size but holds no data. It must be refused from its size, since
  // reading it would take far too long.
  ASSERT_EQ(::truncate(tmp.join("sparse").c_str(), 20ll << 30), 0);
  // A file of exactly the limit is read; one byte more is FileTooBig, so the limit is inclusive.
  tmp.write("at-limit", std::string(kLimit, 'x'));
  tmp.write("past-limit", std::string(kLimit + 1, 'x'));

  const std::pair<const char*, Error> cases[] = {
      {"plain", Error::None},          {"to-plain", Error::None},
      {"at-limit", Error::None},       {"dir", Error::IsDir},
      {"fifo", Error::Unsupported},    {"to-fifo", Error::Unsupported},
      {"to-device", Error::Unsupported}, {"missing", Error::FileNotFound},
      {"sparse", Error::FileTooBig},   {"past-limit", Error::FileTooBig},
  };
  const std::string fifos[] = {tmp.join("fifo")};
  for (auto [name, expected] : cases) {
    // Any reader that blocks for 5 seconds on a case fails the test.
    bool answered = testing::finishesWithin(std::chrono::seconds(5), fifos, [&] {
      EXPECT_EQ(openRegularError(tmp.join(name)), expected) << name;
    });
    EXPECT_TRUE(answered) << name << " blocked the reader";
  }
}

TEST(RegularFile, ReadsAndMapsTheWholeFile) {
  TempDir tmp;
  tmp.write("plain", "bytes");
  auto text = readRegularFile(tmp.join("plain"), kLimit);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "bytes");
  auto mapped = MappedFile::openRegular(tmp.join("plain"), kLimit);
  ASSERT_TRUE(mapped.ok());
  EXPECT_EQ(mapped->text(), "bytes");
  tmp.write("empty", "");
  auto empty = MappedFile::openRegular(tmp.join("empty"), kLimit);
  ASSERT_TRUE(empty.ok());
  // An empty file maps successfully, with size 0.
  EXPECT_EQ(empty->size(), 0u);
}

TEST(LongPaths, AreReachedThroughTheirDirectories) {
  TempDir tmp;
  // 40 levels of 200 bytes: about twice the longest path one call accepts.
  testing::DeepChain chain(tmp.join("t"), 40, {40});
  const std::string file = chain.files().back();
  // The file's full path is longer than PATH_MAX.
  ASSERT_GT(file.size(), std::size_t{PATH_MAX});
  const std::string dir = file.substr(0, file.rfind('/'));
  const std::string name(testing::DeepChain::kNameBytes, 'd');
  ASSERT_EQ(::symlinkat("f40.c", chain.bottom(), "link.c"), 0);
  // cut_at ends at the first '/' at or after PATH_MAX - 100. The rest of the path is joined back
  // with "//", so a doubled separator is tested deep in the path.
  const std::string cut_at = dir.substr(0, dir.find('/', PATH_MAX - 100));
  const std::string beyond = dir.substr(cut_at.size());

  struct Case {
    std::string path;
    FileKind kind;  // FileKind::Other: not found
  } cases[] = {
      {file, FileKind::File},
      {file.substr(tmp.path().size() + 1), FileKind::File},  // relative
      {cut_at + "//" + beyond + "/f40.c", FileKind::File},
      {dir + "/../" + name + "/f40.c", FileKind::File},
      {dir + "/", FileKind::Directory},
      {dir + "/link.c", FileKind::File},
      {dir + "/nope.c", FileKind::Other},
  };
  // The relative case resolves from tmp, so the working directory moves there for the loop.
  testing::ScopedCwd cwd(tmp.path());
  for (const Case& c : cases) {
    // Only the last 20 characters are printed, since the full path is too long to read in a
    // message.
    const std::string shown = c.path.substr(c.path.size() - 20);
    auto st = statPath(c.path);
    if (c.kind == FileKind::Other) {
      EXPECT_EQ(st.error(), Error::FileNotFound) << shown;
      EXPECT_EQ(readWholeFile(c.path).error(), Error::FileNotFound) << shown;
      EXPECT_EQ(openRegularError(c.path), Error::FileNotFound) << shown;
      continue;
    }
    ASSERT_TRUE(st.ok()) << shown << " " << errorName(st.error());
    EXPECT_EQ(st->kind, c.kind) << shown;
    if (c.kind == FileKind::Directory) {
      // Every reader refuses the directory with IsDir.
      EXPECT_EQ(openRegularError(c.path), Error::IsDir) << shown;
      continue;
    }
    auto text = readWholeFile(c.path);
    EXPECT_TRUE(text.ok() && *text == "int f40;\n") << shown;
    EXPECT_EQ(openRegularError(c.path), Error::None) << shown;
  }
  // A link at the end is still a link when links are not followed.
  auto link = statPath(dir + "/link.c", false);
  ASSERT_TRUE(link.ok());
  EXPECT_EQ(link->kind, FileKind::SymLink);
  // With links not followed, openRegular refuses the link with Unsupported rather than opening
  // f40.c.
  EXPECT_EQ(FileHandle::openRegular(dir + "/link.c", kLimit, false).error(), Error::Unsupported);
}

}  // namespace
}  // namespace sorvik
