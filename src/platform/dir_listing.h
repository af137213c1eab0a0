// Open directories for the corpus walks: list entries with their kinds, open
// entries by name relative to the directory, and the fast listing that also
// yields each file's modification and change time. The system's listing
// carries no time stamps, so a time comes from one status query per file,
// relative to the open directory; no file is opened for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"
#include "platform/result.h"

namespace sorvik {

// One listed entry; `name` is valid until the next call on the directory.
// Links are reported as SymLink, never followed.
struct DirEntryView {
  std::string_view name;
  FileKind kind = FileKind::Other;
};

// An open directory, closed on destruction. Listing is a forward pass.
class Directory {
 public:
  Directory() = default;
  Directory(Directory&& other) noexcept { *this = std::move(other); }
  Directory& operator=(Directory&& other) noexcept;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory() { close(); }

  // Opens `path` relative to the thread's path base ("" is "."). A link to a
  // directory opens unless `follow_link` is off: a root may be one, a
  // directory met inside a walk may not. A directory that may be listed but
  // not entered (read without search permission) is AccessDenied, here and
  // in openChild: none of its entries could be opened or even queried.
  static Result<Directory> open(std::string_view path, bool follow_link = true);
  // Opens the entry `name` of this directory; a link is refused (SymLinkLoop
  // or NotDir), so walks never leave the tree through one.
  Result<Directory> openChild(std::string_view name) const;
  // Opens the entry `name` for reading. Links are refused unless
  // `follow_link`, and a pipe or device never blocks the open; callers check
  // the kind with stat().
  Result<FileHandle> openFile(std::string_view name, bool follow_link = false) const;
  // Status of the entry itself, or of a link's target with `follow_link`.
  Result<FileStat> statEntry(std::string_view name, bool follow_link = false) const;

  // The next entry without "." and ".."; nothing at the end.
  Result<std::optional<DirEntryView>> next();

  bool valid() const { return fd_ >= 0; }
  void close();

 private:
  static Result<Directory> adoptFd(int fd);
  int fd_ = -1;
  // The system's records read and not yet handed out: [next_, end_) of
  // `records_`.
  std::unique_ptr<char[]> records_;
  std::size_t next_ = 0;
  std::size_t end_ = 0;
};

// A time from the listing: `known` is false when the status query failed.
struct DirStamp {
  std::int64_t ns = 0;  // nanoseconds since the Unix epoch
  bool known = false;
};

// One record of the fast listing. Links and other kinds are skipped there,
// so a record is a directory or a plain file. Directories carry no times.
struct DirEntryRecord {
  std::string_view name;  // valid until the next call
  bool is_dir = false;
  bool is_file = false;
  DirStamp mtime;
  DirStamp ctime;
};

// The next directory or plain file of `dir`, with its times; nothing at the
// end; an error when the listing fails. A file that vanished between the
// listing and its status query is not reported.
Result<std::optional<DirEntryRecord>> nextDirEntry(Directory& dir);

// A record that owns its name.
struct DirEntryOwned {
  std::string name;
  bool is_dir = false;
  bool is_file = false;
  DirStamp mtime;
  DirStamp ctime;
};

// Appends every remaining record of `dir` to `out`. When the listing fails
// part-way, the records read before the failure stay in `out` beside the
// error, so that a caller can walk them and report the error as it reports
// others.
Error readDirEntries(Directory& dir, std::vector<DirEntryOwned>& out);

// The same over any source of records (readDirEntries' is nextDirEntry).
using DirRecordSource = std::function<Result<std::optional<DirEntryRecord>>()>;
Error appendDirEntries(const DirRecordSource& next, std::vector<DirEntryOwned>& out);

}  // namespace sorvik
