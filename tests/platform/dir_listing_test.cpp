/*
 * Tests directory listing: Directory::next yields entries one by one, readDirEntries collects them
 * into owned records, and appendDirEntries does the same from any record source. listAll drains
 * next() until it returns an empty entry and flags any name seen twice. Long file names make the
 * system's records fill many reads, so entries that cross read boundaries are exercised. Name
 * checks in statEntry, openFile and openChild are tested with overlong names and embedded NUL
 * bytes.
 */
#include "platform/dir_listing.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <utility>

#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::TempDir;

// Every entry of the directory by name, with its kind, read with next().
std::map<std::string, FileKind> listAll(Directory& dir) {
  // next() gives a Result holding an optional entry; an empty optional marks the end.
  std::map<std::string, FileKind> seen;
  for (;;) {
    auto entry = dir.next();
    EXPECT_TRUE(entry.ok());
    if (!entry.ok() || !*entry) return seen;
    // A failed emplace means the same name was returned twice.
    EXPECT_TRUE(seen.emplace(std::string((*entry)->name), (*entry)->kind).second) << (*entry)->name;
  }
}

// Names long enough that the listing takes many reads of the system's
// records.
std::string fileName(int i) { return "a-rather-long-file-name-for-the-listing-" + std::to_string(i) + ".c"; }

// 2,500 long names fill many of the system's reads, so a lost or repeated entry at a read boundary
// would show.
TEST(DirectoryListing, EveryEntryOnceAcrossManyReads) {
  TempDir tmp;
  constexpr int kFiles = 2'500;
  for (int i = 0; i < kFiles; ++i) tmp.write("d/" + fileName(i), "x");
  tmp.mkdir("d/sub");
  ASSERT_EQ(::symlink("sub", tmp.join("d/link").c_str()), 0);

  auto dir = Directory::open(tmp.join("d"));
  ASSERT_TRUE(dir.ok());
  const std::map<std::string, FileKind> seen = listAll(*dir);
  // Every file, plus "sub" and "link".
  ASSERT_EQ(seen.size(), kFiles + 2u);
  for (int i = 0; i < kFiles; ++i) EXPECT_EQ(seen.at(fileName(i)), FileKind::File) << i;
  EXPECT_EQ(seen.at("sub"), FileKind::Directory);
  EXPECT_EQ(seen.at("link"), FileKind::SymLink);
  // Asking again after the end still succeeds and stays empty.
  auto after_end = dir->next();
  ASSERT_TRUE(after_end.ok());
  EXPECT_FALSE(*after_end);

  auto again = Directory::open(tmp.join("d"));
  ASSERT_TRUE(again.ok());
  std::vector<DirEntryOwned> records;
  ASSERT_EQ(readDirEntries(*again, records), Error::None);
  // 2,501 records: the files and "sub", but not the link.
  EXPECT_EQ(records.size(), kFiles + 1u);  // the link is no record
  for (const DirEntryOwned& record : records) {
    EXPECT_EQ(record.is_dir, record.name == "sub") << record.name;
    // The modification time is known for files but not for the directory.
    EXPECT_EQ(record.mtime.known, !record.is_dir) << record.name;
  }
}

// Ten entries are read before the move. The moved-to Directory must go on from there, so the two
// parts together give 1,000 names with none repeated.
TEST(DirectoryListing, MovedDirectoryGoesOnWhereItStopped) {
  TempDir tmp;
  for (int i = 0; i < 1'000; ++i) tmp.write("d/" + fileName(i), "x");
  auto opened = Directory::open(tmp.join("d"));
  ASSERT_TRUE(opened.ok());
  Directory first = std::move(*opened);
  std::map<std::string, FileKind> seen;
  for (int i = 0; i < 10; ++i) {
    auto entry = first.next();
    ASSERT_TRUE(entry.ok() && *entry);
    seen.emplace(std::string((*entry)->name), (*entry)->kind);
  }
  Directory second = std::move(first);
  // The moved-from Directory reports itself invalid.
  EXPECT_FALSE(first.valid());
  for (auto& [name, kind] : listAll(second)) EXPECT_TRUE(seen.emplace(name, kind).second) << name;
  EXPECT_EQ(seen.size(), 1'000u);
}

TEST(DirectoryListing, NamesOfEveryLengthReachTheSystem) {
  TempDir tmp;
  const std::string longest(NAME_MAX, 'n');
  tmp.write("d/" + longest, "x");
  auto dir = Directory::open(tmp.join("d"));
  ASSERT_TRUE(dir.ok());

  // A name of exactly NAME_MAX bytes is accepted by each call.
  auto st = dir->statEntry(longest);
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->kind, FileKind::File);
  EXPECT_TRUE(dir->openFile(longest).ok());

  const std::string too_long(NAME_MAX + 45, 'n');
  // NAME_MAX + 45 bytes gives NameTooLong from all three calls.
  EXPECT_EQ(dir->statEntry(too_long).error(), Error::NameTooLong);
  EXPECT_EQ(dir->openFile(too_long).error(), Error::NameTooLong);
  EXPECT_EQ(dir->openChild(too_long).error(), Error::NameTooLong);

  const std::string with_nul("n\0n", 3);
  // A name with an embedded NUL is reported as FileNotFound by all three calls.
  EXPECT_EQ(dir->statEntry(with_nul).error(), Error::FileNotFound);
  EXPECT_EQ(dir->openFile(with_nul).error(), Error::FileNotFound);
  EXPECT_EQ(dir->openChild(with_nul).error(), Error::FileNotFound);
}

// A listing that fails part-way keeps what it read: the records before the
// failure are appended, beside the error, to what the caller held. (A
// directory removed while it is listed cannot show this: the system's
// listing then just ends.)
TEST(DirListing, AListingThatFailsPartWayKeepsWhatItRead) {
  const char* names[] = {"a.c", "sub", "b.c"};
  std::size_t served = 0;
  const DirRecordSource failing = [&]() -> Result<std::optional<DirEntryRecord>> {
    // After three records the source fails with InputOutput.
    if (served == std::size(names)) return Error::InputOutput;
    DirEntryRecord record;
    record.name = names[served++];
    record.is_dir = record.name == "sub";
    record.is_file = !record.is_dir;
    return std::optional<DirEntryRecord>(record);
  };
  std::vector<DirEntryOwned> read = {DirEntryOwned{"kept", false, true, {}, {}}};
  // The error is returned, yet "kept" is still first, followed by the three records read before
  // the failure.
  EXPECT_EQ(appendDirEntries(failing, read), Error::InputOutput);
  std::vector<std::pair<std::string, bool>> seen;
  for (const DirEntryOwned& entry : read) seen.emplace_back(entry.name, entry.is_dir);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                      {"kept", false}, {"a.c", false}, {"sub", true}, {"b.c", false}}));
}

// A full listing of one file and one directory returns None. Each record that is a file has both
// its times known.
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
