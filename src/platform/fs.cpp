/*
 * Wraps the POSIX file calls the program uses behind Result and Error values. Most calls resolve
 * paths from pathBaseFd(), and paths too long for one system call are reached piece by piece
 * through anchorPath. FileHandle owns one descriptor and retries interrupted reads, writes and
 * locks. openRegular checks a file's kind by name and again through the descriptor, and
 * readRegularFile and MappedFile build on it. System error numbers become Error members through
 * errorFromErrno. The current directory is reported from the path base when one is set, else from
 * getcwd.
 */
#include "platform/fs.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/path_base.h"
#include "platform/stat_at.h"

namespace sorvik {
namespace {

// Paths from outside may hold NUL bytes; such a path names no file.
bool toCPath(std::string_view path, std::string& out) {
  // Returns false rather than truncating, because a C call would stop at the first NUL and reach a
  // different file: "a\0b" would open "a".
  if (path.find('\0') != std::string_view::npos) return false;
  out.assign(path);
  return true;
}

// Where a path resolves from: the directory that holds what remains of it.
// `rest` is a suffix of the caller's NUL-terminated string.
struct PathAnchor {
  FileHandle dir;  // not open: `base`
  int base = AT_FDCWD;
  const char* rest = "";
  // The descriptor to pass to the *at calls together with rest: the last opened piece when there
  // is one, else the caller's base, which the anchor never closes.
  int fd() const { return dir.valid() ? dir.fd() : base; }
};

Result<int> openAnchorPiece(int at, const std::string& piece) {
  int fd;
  // O_PATH opens the directory only to resolve names beneath it, so the piece itself needs no read
  // permission.
  do fd = ::openat(at, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return errorFromErrno(errno);
  return fd;
}

// A path the system refuses in one call for its length is reached in pieces
// below the limit, each opened relative to the one before. The system
// resolves every piece as it would the whole, so links and ".." keep their
// meaning; a tree deeper than the limit is read by its paths like any other.
Result<PathAnchor> anchorPath(const std::string& c, int base) {
  PathAnchor anchor;
  anchor.base = base;
  std::string_view rest = c;
  // An absolute long path starts from an opened "/", so the pieces after it resolve from the root
  // rather than from base.
  if (rest.size() >= PATH_MAX && rest.front() == '/') {
    auto root = openAnchorPiece(AT_FDCWD, "/");
    if (!root) return root.error();
    anchor.dir = FileHandle(*root);
  }
  // With PATH_MAX 4096, a 10000-byte relative path is cut at the last '/' within its first 4095
  // bytes. That prefix is opened from the current anchor and dropped along with its slash, and the
  // loop repeats until fewer than 4096 bytes remain.
  while (rest.size() >= PATH_MAX) {
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    // No '/' within the first PATH_MAX bytes means a single component too long to open in any
    // piece.
    const std::size_t cut = rest.rfind('/', PATH_MAX - 1);
    if (cut == std::string_view::npos) return Error::NameTooLong;
    auto next = openAnchorPiece(anchor.fd(), std::string(rest.substr(0, cut)));
    if (!next) return next.error();
    anchor.dir = FileHandle(*next);
    // Each opened piece replaces the previous one, and the FileHandle move closes the previous
    // one, so at most one piece stays open.
    rest.remove_prefix(cut + 1);
  }
  // A short path needs no anchor: rest is the caller's whole string, and the *at call resolves it
  // from base.
  if (!anchor.dir.valid()) {
    anchor.rest = c.c_str();
    return anchor;
  }
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  // A path that ended in '/' names the directory reached.
  anchor.rest = rest.empty() ? "." : rest.data();
  return anchor;
}

// Only regular files, directories and links are told apart; pipes, sockets and devices are all
// Other.
FileKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::File;
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISLNK(mode)) return FileKind::SymLink;
  return FileKind::Other;
}

FileStat fromStat(const struct stat& st) {
  FileStat out;
  out.kind = kindOf(st.st_mode);
  out.size = static_cast<std::uint64_t>(st.st_size);
  // Nanoseconds since the epoch are the seconds scaled by 10^9 plus the nanosecond part, so 1 s
  // and 500'000'000 ns give 1'500'000'000.
  out.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  out.ctime_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  out.device = st.st_dev;
  out.inode = st.st_ino;
  return out;
}

}  // namespace

// errno 0 carries no cause, so it maps to Unexpected like any unlisted number. EACCES and EPERM
// both become AccessDenied, and EMFILE and ENFILE both become ProcessFdQuotaExceeded.
Error errorFromErrno(int err) {
  switch (err) {
    case 0: return Error::Unexpected;
    case ENOENT: return Error::FileNotFound;
    case EACCES: case EPERM: return Error::AccessDenied;
    case EISDIR: return Error::IsDir;
    case ENOTDIR: return Error::NotDir;
    case ENAMETOOLONG: return Error::NameTooLong;
    case EEXIST: return Error::PathAlreadyExists;
    case ENOSPC: return Error::NoSpaceLeft;
    case EDQUOT: return Error::DiskQuota;
    case EIO: return Error::InputOutput;
    case EFBIG: return Error::FileTooBig;
    case ELOOP: return Error::SymLinkLoop;
    case ETXTBSY: return Error::FileBusy;
    case EBUSY: return Error::DeviceBusy;
    case ENODEV: case ENXIO: return Error::NoDevice;
    case EROFS: return Error::ReadOnlyFileSystem;
    case EPIPE: return Error::BrokenPipe;
    case EAGAIN: return Error::WouldBlock;
    case EINVAL: return Error::InvalidArgument;
    case EMFILE: case ENFILE: return Error::ProcessFdQuotaExceeded;
    case ENOMEM: return Error::SystemResources;
    case ECONNREFUSED: return Error::ConnectionRefused;
    case ECONNRESET: return Error::ConnectionResetByPeer;
    case EADDRINUSE: return Error::AddressInUse;
    case ENOTEMPTY: return Error::NotDirEmpty;
    default: return Error::Unexpected;
  }
}

Result<FileStat> statPath(std::string_view path, bool follow_links) {
  return statPathAt(pathBaseFd(), path, follow_links);
}

Result<FileStat> statPathAt(int dir_fd, std::string_view path, bool follow_links) {
  std::string c;
  if (!toCPath(path, c)) return Error::FileNotFound;
  auto anchor = anchorPath(c, dir_fd);
  if (!anchor) return anchor.error();
  struct stat st{};
  // AT_SYMLINK_NOFOLLOW affects only the last component; links in earlier components are still
  // followed.
  if (::fstatat(anchor->fd(), anchor->rest, &st, follow_links ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
    return errorFromErrno(errno);
  return fromStat(st);
}

// Any failure, AccessDenied included, counts as absent.
bool pathExists(std::string_view path) { return statPath(path).ok(); }

bool isDirectory(std::string_view path) {
  auto st = statPath(path);
  return st.ok() && st->kind == FileKind::Directory;
}

// Two paths name one file when device and inode match, as with a hard link and its original; if
// either lookup fails, the answer is false.
bool sameFile(std::string_view a, std::string_view b) {
  auto sa = statPath(a);
  auto sb = statPath(b);
  return sa.ok() && sb.ok() && sa->device == sb->device && sa->inode == sb->inode;
}

// Closes this handle's own descriptor before taking the other's, so assigning over an open handle
// does not leak it. Self-assignment is skipped because close would drop the descriptor being kept.
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

// Setting fd_ to -1 makes a second call do nothing.
void FileHandle::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Opens whatever the path names, following links, with no kind check; readWholeFile relies on this
// and rejects only directories afterwards.
Result<FileHandle> FileHandle::openRead(std::string_view path) {
  std::string c;
  if (!toCPath(path, c)) return Error::FileNotFound;
  auto anchor = anchorPath(c, pathBaseFd());
  if (!anchor) return anchor.error();
  int fd;
  do fd = ::openat(anchor->fd(), anchor->rest, O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return errorFromErrno(errno);
  return FileHandle(fd);
}

Result<FileHandle> FileHandle::openRegular(std::string_view path, std::uint64_t max_bytes, bool follow_links,
                                           FileStat* opened) {
  // Looking first means a device is never opened at all (an open can have
  // effects of its own there); the descriptor is checked again because the
  // name may be replaced between the two calls.
  auto named = statPath(path, follow_links);
  if (!named) return named.error();
  if (named->kind == FileKind::Directory) return Error::IsDir;
  if (named->kind != FileKind::File) return Error::Unsupported;
  std::string c;
  if (!toCPath(path, c)) return Error::FileNotFound;
  auto anchor = anchorPath(c, pathBaseFd());
  if (!anchor) return anchor.error();
  // O_NONBLOCK keeps the open from waiting if the name was swapped for a FIFO after the lookup.
  // O_NOCTTY keeps a terminal from becoming the controlling one.
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW);
  int fd;
  do fd = ::openat(anchor->fd(), anchor->rest, flags);
  while (fd < 0 && errno == EINTR);
  // With links refused, O_NOFOLLOW fails with ELOOP on a final link, which is reported as
  // Unsupported to match the kind check above.
  if (fd < 0) return errno == ELOOP && !follow_links ? Error::Unsupported : errorFromErrno(errno);
  FileHandle file(fd);
  auto st = file.stat();
  if (!st) return st.error();
  if (st->kind == FileKind::Directory) return Error::IsDir;
  if (st->kind != FileKind::File) return Error::Unsupported;
  // The bound uses the opened file's own size, so a file that grew since the lookup is still
  // caught here.
  if (st->size > max_bytes) return Error::FileTooBig;
  // Blocking mode is restored for later reads once the file is known to be regular; a failure to
  // get or set the flags is ignored.
  int status_flags = ::fcntl(fd, F_GETFL);
  if (status_flags >= 0) (void)::fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK);
  if (opened != nullptr) *opened = *st;
  return file;
}

// O_EXCL fails with PathAlreadyExists when anything already exists at the path, so the caller gets
// a new file or nothing. The mode 0644 is reduced by the umask.
Result<FileHandle> FileHandle::createExclusive(std::string_view path) {
  std::string c;
  if (!toCPath(path, c)) return Error::InvalidArgument;
  int fd = ::openat(pathBaseFd(), c.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errorFromErrno(errno);
  return FileHandle(fd);
}

// The count may be less than the buffer size, and 0 means end of file.
Result<std::size_t> FileHandle::read(std::span<char> buffer) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return errorFromErrno(errno);
  }
}

// pread leaves the descriptor's position unchanged, so readAt can be mixed with read on one
// handle.
Result<std::size_t> FileHandle::readAt(std::span<char> buffer, std::uint64_t offset) {
  for (;;) {
    ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return errorFromErrno(errno);
  }
}

// Loops over short writes until every byte is out. A write that reports 0 bytes would repeat
// forever, so it ends as InputOutput.
Error FileHandle::writeAll(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errorFromErrno(errno);
    }
    if (n == 0) return Error::InputOutput;
    done += static_cast<std::size_t>(n);
  }
  return Error::None;
}

Error FileHandle::sync() {
  if (::fsync(fd_) != 0) return errorFromErrno(errno);
  return Error::None;
}

// Takes an exclusive flock without waiting, and a lock held elsewhere gives WouldBlock. The lock
// belongs to the open file description and ends when that closes.
Error FileHandle::tryLock() {
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return Error::None;
    if (errno == EWOULDBLOCK) return Error::WouldBlock;
    if (errno != EINTR) return errorFromErrno(errno);
  }
}

Result<FileStat> FileHandle::stat() const {
  struct stat st{};
  if (::fstat(fd_, &st) != 0) return errorFromErrno(errno);
  return fromStat(st);
}

namespace {

// The rest of an open file, at most `max_bytes`; `size` is what fstat saw.
Result<std::string> readOpenFile(FileHandle& file, std::uint64_t size, std::uint64_t max_bytes) {
  // With max_bytes 100, a file seen as 80 bytes is read into an 80-byte string. If it shrank to
  // 50, the first loop stops at 50. If it grew to 120, the second loop fails with FileTooBig,
  // because 80 plus 40 would pass 100.
  if (size > max_bytes) return Error::FileTooBig;
  std::string text;
  text.resize(size);
  std::size_t done = 0;
  while (done < text.size()) {
    auto n = file.read(std::span<char>(text.data() + done, text.size() - done));
    if (!n) return n.error();
    if (*n == 0) break;  // shrank while we read
    done += *n;
  }
  // Drops the unread tail when the file shrank, so the string never holds zero padding.
  text.resize(done);
  // A file that grew while we read: keep reading up to the cap.
  char more[4096];
  for (;;) {
    auto n = file.read(std::span<char>(more, sizeof more));
    if (!n) return n.error();
    if (*n == 0) break;
    if (text.size() + *n > max_bytes) return Error::FileTooBig;
    text.append(more, *n);
  }
  return text;
}

}  // namespace

// Accepts any kind but a directory. For a pipe, fstat reports size 0, so all of its bytes come
// through the growth loop under the same cap.
Result<std::string> readWholeFile(std::string_view path, std::uint64_t max_bytes) {
  auto file = FileHandle::openRead(path);
  if (!file) return file.error();
  auto st = file->stat();
  if (!st) return st.error();
  if (st->kind == FileKind::Directory) return Error::IsDir;
  return readOpenFile(*file, st->size, max_bytes);
}

// The size is taken again from the descriptor, and readOpenFile applies the cap to whatever it
// then finds.
Result<std::string> readRegularFile(std::string_view path, std::uint64_t max_bytes) {
  auto file = FileHandle::openRegular(path, max_bytes);
  if (!file) return file.error();
  auto st = file->stat();
  if (!st) return st.error();
  return readOpenFile(*file, st->size, max_bytes);
}

// Leaves the source empty so that only one object unmaps the pages.
MappedFile::MappedFile(MappedFile&& other) noexcept : data_(other.data_), size_(other.size_) {
  other.data_ = nullptr;
  other.size_ = 0;
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    this->~MappedFile();
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

// An empty map has null data and size 0, so it unmaps nothing.
MappedFile::~MappedFile() {
  if (data_ && size_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

Result<MappedFile> MappedFile::openRegular(std::string_view path, std::uint64_t max_bytes) {
  auto file = FileHandle::openRegular(path, max_bytes);
  if (!file) return file.error();
  auto st = file->stat();
  if (!st) return st.error();
  // mmap refuses a length of 0, so an empty file becomes an empty map without a system call.
  if (st->size == 0) return MappedFile();
  return mapOpenFile(*file, st->size);
}

Result<MappedFile> MappedFile::mapOpenFile(const FileHandle& file, std::uint64_t length) {
  if (!file.valid() || length == 0) return Error::Unexpected;
  auto st = file.stat();
  if (!st) return Error::Unexpected;
  if (st->kind != FileKind::File) return Error::MemoryMappingNotSupported;
  // Pages past the end of the file would fault on first touch.
  if (length > st->size) return Error::OutOfMemory;
  // A read-only private mapping from offset 0; it stays valid after the handle is closed.
  void* p = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_PRIVATE, file.fd(), 0);
  if (p == MAP_FAILED) {
    switch (errno) {
      case ENODEV: return Error::MemoryMappingNotSupported;
      case EACCES: case EAGAIN: case ETXTBSY: return Error::AccessDenied;
      case ENOMEM: case EOVERFLOW: case ENFILE: return Error::OutOfMemory;
      case EEXIST: return Error::MappingAlreadyExists;
      case EPERM: return Error::PermissionDenied;
      default: return Error::Unexpected;
    }
  }
  MappedFile mapped;
  mapped.data_ = static_cast<const std::uint8_t*>(p);
  mapped.size_ = static_cast<std::size_t>(length);
  return mapped;
}

// MADV_WILLNEED only asks the kernel to read the pages ahead and changes no contents; an empty map
// has nothing to advise.
Error MappedFile::prefetch() const {
  if (!data_ || !size_) return Error::None;
  if (::madvise(const_cast<std::uint8_t*>(data_), size_, MADV_WILLNEED) != 0) return errorFromErrno(errno);
  return Error::None;
}

// Collects every entry at once with owned names. fdopendir takes over the descriptor, so it is
// closed by hand only when fdopendir fails.
Result<std::vector<DirEntry>> listDirectory(std::string_view path) {
  std::string c;
  if (!toCPath(path.empty() ? "." : path, c)) return Error::FileNotFound;
  int fd;
  do fd = ::openat(pathBaseFd(), c.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return errorFromErrno(errno);
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int err = errno;
    ::close(fd);
    return errorFromErrno(err);
  }
  std::vector<DirEntry> entries;
  // readdir returns null both at the end and on error, so errno is cleared first and a nonzero
  // value afterwards marks a failure.
  errno = 0;
  while (dirent* ent = ::readdir(dir)) {
    std::string_view name(ent->d_name);
    if (name == "." || name == "..") continue;
    DirEntry entry{std::string(name), FileKind::Other};
    switch (ent->d_type) {
      case DT_REG: entry.kind = FileKind::File; break;
      case DT_DIR: entry.kind = FileKind::Directory; break;
      case DT_LNK: entry.kind = FileKind::SymLink; break;
      // Some file systems leave the type out of the listing; the entry is then looked up without
      // following a link.
      case DT_UNKNOWN: {
        struct stat st{};
        if (::fstatat(::dirfd(dir), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
          entry.kind = kindOf(st.st_mode);
        break;
      }
      default: break;
    }
    entries.push_back(std::move(entry));
  }
  int err = errno;
  ::closedir(dir);
  if (err != 0) return errorFromErrno(err);
  return entries;
}

Error createDirectory(std::string_view path) {
  std::string c;
  if (!toCPath(path, c)) return Error::InvalidArgument;
  if (::mkdirat(pathBaseFd(), c.c_str(), 0755) != 0) return errorFromErrno(errno);
  return Error::None;
}

// Creates each prefix that ends at a '/' in turn, so "a/b/c" tries "a", "a/b" and "a/b/c". A
// prefix that is already a directory, or appears meanwhile, is passed over. The final check gives
// NotDir when something other than a directory holds the name.
Error createDirectories(std::string_view path) {
  if (path.empty() || isDirectory(path)) return Error::None;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view prefix = path.substr(0, slash);
    if (!prefix.empty() && !isDirectory(prefix)) {
      Error err = createDirectory(prefix);
      if (err != Error::None && err != Error::PathAlreadyExists) return err;
    }
    pos = slash + 1;
  }
  return isDirectory(path) ? Error::None : Error::NotDir;
}

// renameat replaces an existing file at `to` in one step, so readers see either the old file or
// the new one.
Error renameOver(std::string_view from, std::string_view to) {
  std::string a, b;
  if (!toCPath(from, a) || !toCPath(to, b)) return Error::InvalidArgument;
  if (::renameat(pathBaseFd(), a.c_str(), pathBaseFd(), b.c_str()) != 0) return errorFromErrno(errno);
  return Error::None;
}

Error removeFile(std::string_view path) {
  std::string c;
  if (!toCPath(path, c)) return Error::FileNotFound;
  if (::unlinkat(pathBaseFd(), c.c_str(), 0) != 0) return errorFromErrno(errno);
  return Error::None;
}

// fsync on the directory writes its entries, so names created, renamed or removed in it are made
// durable as well as the files' data.
Error syncDirectory(std::string_view path) {
  std::string c;
  if (!toCPath(path.empty() ? "." : path, c)) return Error::FileNotFound;
  int fd = ::openat(pathBaseFd(), c.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errorFromErrno(errno);
  FileHandle handle(fd);
  return handle.sync();
}

// Uses chdir directly, not the path base, so a relative path is taken from the process's working
// directory.
Error setCurrentDirectory(std::string_view path) {
  std::string c;
  if (!toCPath(path, c)) return Error::FileNotFound;
  if (::chdir(c.c_str()) != 0) return errorFromErrno(errno);
  return Error::None;
}

namespace {

bool sameNode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Where a path base's directory is now: the kernel's name for the open
// directory, else the path the base was opened at while it still leads there.
Result<std::string> basePath(const PathBase& base) {
  // The kernel's name for the descriptor comes first. The recorded path is accepted only while it
  // still reaches the same device and inode.
  if (auto named = openDirectoryPath(base.fd)) return named;
  struct stat opened{};
  if (::fstat(base.fd, &opened) != 0) return errorFromErrno(errno);
  std::string recorded;
  struct stat named{};
  if (!toCPath(base.path, recorded) || ::stat(recorded.c_str(), &named) != 0 || !sameNode(named, opened))
    return Error::FileNotFound;
  return recorded;
}

}  // namespace

// With a path base set, the answer is that base's directory, not the process's. Otherwise getcwd's
// buffer doubles on ERANGE, from 4096 to 8192 and so on, until the name fits.
Result<std::string> currentDirectory() {
  if (const PathBase base = currentPathBase(); base.set()) return basePath(base);
  std::string buffer(PATH_MAX, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size())) {
      // getcwd writes a terminated string into a larger buffer, and trimming at the NUL leaves
      // just the path.
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE) return errorFromErrno(errno);
    buffer.resize(buffer.size() * 2);
  }
}

Result<std::string> openDirectoryPath(int fd) {
  struct stat opened{};
  if (::fstat(fd, &opened) != 0) return errorFromErrno(errno);
  // Each /proc/self/fd entry is a link whose target is the kernel's current name for what that
  // descriptor has open.
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string buffer(PATH_MAX, '\0');
  // readlink does not terminate its output. A result of PATH_MAX or more bytes may have been cut,
  // and one not starting with '/' names no path, so both are refused below.
  const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
  // A removed directory's name carries " (deleted)" and leads nowhere; the
  // check also refuses a name that a rename has since given to another one.
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size() || buffer[0] != '/') return Error::FileNotFound;
  buffer.resize(static_cast<std::size_t>(n));
  struct stat named{};
  if (::stat(buffer.c_str(), &named) != 0 || !sameNode(named, opened)) return Error::FileNotFound;
  return buffer;
}

Result<std::string> realPath(std::string_view path) {
  std::string c;
  if (!toCPath(path, c)) return Error::FileNotFound;
  // A relative path is joined to the path base's directory first, because realpath resolves from
  // the process's working directory.
  if (!c.empty() && c.front() != '/' && currentPathBase().set()) {
    auto base = currentDirectory();
    if (!base) return base.error();
    c = *base + "/" + c;
  }
  // With a null buffer, realpath allocates the result with malloc, hence the free after copying.
  char* resolved = ::realpath(c.c_str(), nullptr);
  if (!resolved) return errorFromErrno(errno);
  std::string out(resolved);
  std::free(resolved);
  return out;
}

// getrandom may return fewer bytes than asked, for a large request or on a signal, so it loops
// until the span is filled. With flags 0 it waits until the system's pool is initialized.
Error randomBytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errorFromErrno(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return Error::None;
}

}  // namespace sorvik
