#include "platform/fs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <unistd.h>

#include "support/fifo_guard.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::TempDir;

constexpr std::uint64_t kLimit = 1u << 20;

// Every reader that takes only regular files answers the same way.
Error openRegularError(const std::string& path) {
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
  ASSERT_EQ(::truncate(tmp.join("sparse").c_str(), 20ll << 30), 0);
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
  EXPECT_EQ(empty->size(), 0u);
}

}  // namespace
}  // namespace sorvik
