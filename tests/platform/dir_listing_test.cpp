#include "platform/dir_listing.h"

#include <gtest/gtest.h>

#include <set>

#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::TempDir;

// A listing that fails part-way keeps what it read: the records before the
// failure are appended, beside the error, to what the caller held. (A
// directory removed while it is listed cannot show this: the system's
// listing then just ends.)
TEST(DirListing, AListingThatFailsPartWayKeepsWhatItRead) {
  const char* names[] = {"a.c", "sub", "b.c"};
  std::size_t served = 0;
  const DirRecordSource failing = [&]() -> Result<std::optional<DirEntryRecord>> {
    if (served == std::size(names)) return Error::InputOutput;
    DirEntryRecord record;
    record.name = names[served++];
    record.is_dir = record.name == "sub";
    record.is_file = !record.is_dir;
    return std::optional<DirEntryRecord>(record);
  };
  std::vector<DirEntryOwned> read = {DirEntryOwned{"kept", false, true, {}, {}}};
  EXPECT_EQ(appendDirEntries(failing, read), Error::InputOutput);
  std::vector<std::pair<std::string, bool>> seen;
  for (const DirEntryOwned& entry : read) seen.emplace_back(entry.name, entry.is_dir);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                      {"kept", false}, {"a.c", false}, {"sub", true}, {"b.c", false}}));
}

TEST(DirListing, AWholeListingEndsWithoutError) {
  TempDir tmp;
  tmp.write("d/a.txt", "a");
  tmp.mkdir("d/sub");
  auto dir = Directory::open(tmp.join("d"));
  ASSERT_TRUE(dir);
  std::vector<DirEntryOwned> read;
  EXPECT_EQ(readDirEntries(*dir, read), Error::None);
  std::set<std::pair<std::string, bool>> seen;
  for (const DirEntryOwned& entry : read) seen.emplace(entry.name, entry.is_dir);
  EXPECT_EQ(seen, (std::set<std::pair<std::string, bool>>{{"a.txt", false}, {"sub", true}}));
  for (const DirEntryOwned& entry : read) {
    if (entry.is_file) {
      EXPECT_TRUE(entry.mtime.known && entry.ctime.known) << entry.name;
    }
  }
}

}  // namespace
}  // namespace sorvik
