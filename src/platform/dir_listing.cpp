#include "platform/dir_listing.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "platform/path_base.h"

namespace sorvik {
namespace {

// Bytes of the system's directory records read at a time.
constexpr std::size_t kRecordBytes = 32 * 1024;

// A name as the system takes it, NUL-terminated: in place for the names a
// directory can hold, copied to the heap only for longer ones (which the
// system then refuses). Names from outside may hold NUL bytes; such a name
// names no entry.
class CName {
 public:
  bool assign(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return false;
    if (name.size() < sizeof short_) {
      name.copy(short_, name.size());
      short_[name.size()] = '\0';
      text_ = short_;
    } else {
      long_.assign(name);
      text_ = long_.c_str();
    }
    return true;
  }
  const char* c_str() const { return text_; }

 private:
  char short_[NAME_MAX + 1];
  std::string long_;
  const char* text_ = short_;
};

FileKind kindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::File;
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISLNK(mode)) return FileKind::SymLink;
  return FileKind::Other;
}

std::int64_t stampNs(const struct timespec& t) {
  // Far-off times saturate rather than wrap.
  constexpr std::int64_t kMaxSec = INT64_MAX / 1'000'000'000 - 1;
  if (t.tv_sec > kMaxSec) return INT64_MAX;
  if (t.tv_sec < -kMaxSec) return INT64_MIN;
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

int openAtRetrying(int dirfd, const char* name, int flags) {
  int fd;
  do fd = ::openat(dirfd, name, flags);
  while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    records_ = std::move(other.records_);
    next_ = other.next_;
    end_ = other.end_;
    other.fd_ = -1;
    other.next_ = other.end_ = 0;
  }
  return *this;
}

void Directory::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  records_.reset();
  next_ = end_ = 0;
}

Result<Directory> Directory::adoptFd(int fd) {
  // Listing needs read permission, reaching the entries search permission: a
  // directory that grants only the first would give names and nothing else,
  // so it opens as what it is to a walk, a directory it cannot read. The
  // lookup of "." asks the same question the entries would, as the caller's
  // file-system identity.
  struct stat self{};
  if (::fstatat(fd, ".", &self, AT_SYMLINK_NOFOLLOW) != 0 && errno == EACCES) {
    ::close(fd);
    return Error::AccessDenied;
  }
  // The records are read straight from the descriptor, which was opened
  // close-on-exec: a stream over it would only query it again.
  Directory out;
  out.fd_ = fd;
  out.records_.reset(new (std::nothrow) char[kRecordBytes]);
  if (!out.records_) return Error::SystemResources;
  return out;
}

Result<Directory> Directory::open(std::string_view path, bool follow_link) {
  std::string c;
  if (path.find('\0') != std::string_view::npos) return Error::FileNotFound;
  c.assign(path.empty() ? std::string_view(".") : path);
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
  int fd = openAtRetrying(pathBaseFd(), c.c_str(), flags);
  if (fd < 0) return errorFromErrno(errno);
  return adoptFd(fd);
}

Result<Directory> Directory::openChild(std::string_view name) const {
  CName c;
  if (fd_ < 0) return Error::InvalidArgument;
  if (!c.assign(name)) return Error::FileNotFound;
  int fd = openAtRetrying(fd_, c.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errorFromErrno(errno);
  return adoptFd(fd);
}

Result<FileHandle> Directory::openFile(std::string_view name, bool follow_link) const {
  CName c;
  if (fd_ < 0) return Error::InvalidArgument;
  if (!c.assign(name)) return Error::FileNotFound;
  // O_NONBLOCK keeps a pipe swapped in after the listing from hanging the
  // open; it has no effect on reads of plain files.
  int fd = openAtRetrying(fd_, c.c_str(),
                          O_RDONLY | (follow_link ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_NOCTTY |
                              O_CLOEXEC);
  if (fd < 0) return errorFromErrno(errno);
  return FileHandle(fd);
}

Result<FileStat> Directory::statEntry(std::string_view name, bool follow_link) const {
  CName c;
  if (fd_ < 0) return Error::InvalidArgument;
  if (!c.assign(name)) return Error::FileNotFound;
  struct stat st{};
  if (::fstatat(fd_, c.c_str(), &st,
                follow_link ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
    return errorFromErrno(errno);
  FileStat out;
  out.kind = kindOfMode(st.st_mode);
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.mtime_ns = stampNs(st.st_mtim);
  out.ctime_ns = stampNs(st.st_ctim);
  out.device = st.st_dev;
  out.inode = st.st_ino;
  return out;
}

Result<std::optional<DirEntryView>> Directory::next() {
  if (fd_ < 0) return Error::InvalidArgument;
  for (;;) {
    if (next_ == end_) {
      if (!records_) return std::optional<DirEntryView>();
      ssize_t got;
      do got = ::getdents64(fd_, records_.get(), kRecordBytes);
      while (got < 0 && errno == EINTR);
      if (got < 0) return errorFromErrno(errno);
      if (got == 0) {
        // A listed directory stays open for its entries' queries, often
        // while a deep walk goes on below it: the buffer is not kept.
        records_.reset();
        return std::optional<DirEntryView>();
      }
      next_ = 0;
      end_ = static_cast<std::size_t>(got);
    }
    const auto* ent = reinterpret_cast<const dirent64*>(records_.get() + next_);
    next_ += ent->d_reclen;
    std::string_view name(ent->d_name);
    if (name == "." || name == "..") continue;
    DirEntryView view{name, FileKind::Other};
    switch (ent->d_type) {
      case DT_REG: view.kind = FileKind::File; break;
      case DT_DIR: view.kind = FileKind::Directory; break;
      case DT_LNK: view.kind = FileKind::SymLink; break;
      case DT_UNKNOWN: {
        // Some file systems leave the type out of the listing.
        struct stat st{};
        if (::fstatat(fd_, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
          view.kind = kindOfMode(st.st_mode);
        break;
      }
      default: break;
    }
    return std::optional<DirEntryView>(view);
  }
}

Result<std::optional<DirEntryRecord>> nextDirEntry(Directory& dir) {
  for (;;) {
    auto entry = dir.next();
    if (!entry) return entry.error();
    if (!*entry) return std::optional<DirEntryRecord>();
    const DirEntryView& view = **entry;
    if (view.kind == FileKind::Directory) {
      DirEntryRecord record;
      record.name = view.name;
      record.is_dir = true;
      return std::optional<DirEntryRecord>(record);
    }
    if (view.kind != FileKind::File) continue;
    DirEntryRecord record;
    record.name = view.name;
    auto st = dir.statEntry(view.name);
    if (!st) {
      if (st.error() == Error::FileNotFound) continue;  // gone since the listing
      record.is_file = true;  // times unknown: the caller counts it as changed
      return std::optional<DirEntryRecord>(record);
    }
    if (st->kind == FileKind::Directory) {
      record.is_dir = true;
    } else if (st->kind == FileKind::File) {
      record.is_file = true;
      record.mtime = {st->mtime_ns, true};
      record.ctime = {st->ctime_ns, true};
    } else {
      continue;  // replaced by a link or a special file since the listing
    }
    return std::optional<DirEntryRecord>(record);
  }
}

Error readDirEntries(Directory& dir, std::vector<DirEntryOwned>& out) {
  return appendDirEntries([&dir] { return nextDirEntry(dir); }, out);
}

Error appendDirEntries(const DirRecordSource& next, std::vector<DirEntryOwned>& out) {
  for (;;) {
    auto record = next();
    if (!record) return record.error();
    if (!*record) return Error::None;
    const DirEntryRecord& r = **record;
    out.push_back(DirEntryOwned{std::string(r.name), r.is_dir, r.is_file, r.mtime, r.ctime});
  }
}

}  // namespace sorvik
