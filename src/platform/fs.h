// Files and directories: the operations the rest of the program may use.
// Paths are byte strings with '/' separators, relative to the calling
// thread's path base unless absolute (path_base.h: the current directory
// unless a scope names another); statPath and the reading opens also reach
// a path longer than the system accepts in one call. Failures map errno onto
// the error set.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace sorvik {

Error errorFromErrno(int err);

enum class FileKind : std::uint8_t { File, Directory, SymLink, Other };

struct FileStat {
  FileKind kind = FileKind::Other;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;  // last write
  std::int64_t ctime_ns = 0;  // last status change
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// stat (follows links) or lstat.
Result<FileStat> statPath(std::string_view path, bool follow_links = true);
bool pathExists(std::string_view path);
bool isDirectory(std::string_view path);
// Same file (device and inode) behind both paths.
bool sameFile(std::string_view a, std::string_view b);

// Reads the whole file; files larger than `max_bytes` give FileTooBig.
Result<std::string> readWholeFile(std::string_view path,
                                  std::uint64_t max_bytes = UINT64_MAX);
// Like readWholeFile, but only ever a regular file (see openRegular).
Result<std::string> readRegularFile(std::string_view path, std::uint64_t max_bytes);

// An open descriptor, closed on destruction.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { close(); }

  static Result<FileHandle> openRead(std::string_view path);
  // Opens an existing regular file for reading, links followed unless
  // `follow_links` is false (then a link gives Unsupported). Nothing else is
  // ever opened, and the open cannot wait, so a FIFO or device in the file's
  // place never blocks the reader: a directory gives IsDir, any other file
  // that is not regular Unsupported, and a file larger than `max_bytes`
  // FileTooBig, before a byte is read. `opened`, when given, receives the
  // status of the open file.
  static Result<FileHandle> openRegular(std::string_view path, std::uint64_t max_bytes,
                                        bool follow_links = true, FileStat* opened = nullptr);
  // Creates a new file; fails with PathAlreadyExists when it exists.
  static Result<FileHandle> createExclusive(std::string_view path);

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { int fd = fd_; fd_ = -1; return fd; }
  void close();

  // Reads up to buffer.size() bytes; 0 at end of file.
  Result<std::size_t> read(std::span<char> buffer);
  Result<std::size_t> readAt(std::span<char> buffer, std::uint64_t offset);
  Error writeAll(std::string_view bytes);
  Error sync();
  Result<FileStat> stat() const;
  // Takes the advisory lock of the open file, held until this descriptor is
  // closed; WouldBlock when another open descriptor holds it.
  Error tryLock();

 private:
  int fd_ = -1;
};

// A read-only mapping of a whole file, unmapped on destruction. An empty file
// maps to an empty span.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // Maps the whole of a regular file opened with FileHandle::openRegular (the
  // size observed at open time, so a file that grows later is never read past
  // what was seen); a file larger than `max_bytes` is refused (FileTooBig).
  static Result<MappedFile> openRegular(std::string_view path, std::uint64_t max_bytes);
  // Maps the first `length` bytes (non-zero, at most the file's size) of an
  // open file read-only. The mapping outlives the handle. Errors:
  // MemoryMappingNotSupported, AccessDenied, OutOfMemory,
  // MappingAlreadyExists, PermissionDenied, Unexpected.
  static Result<MappedFile> mapOpenFile(const FileHandle& file, std::uint64_t length);

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  std::string_view text() const { return {reinterpret_cast<const char*>(data_), size_}; }
  std::size_t size() const { return size_; }
  // Advice that the whole mapping will be read soon; the error when the
  // system refused it (the mapping is as usable either way).
  Error prefetch() const;

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

struct DirEntry {
  std::string name;
  FileKind kind = FileKind::Other;  // the entry itself; links are not followed
};

// Lists a directory without "." and "..", in the order the system returns.
Result<std::vector<DirEntry>> listDirectory(std::string_view path);

Error createDirectory(std::string_view path);      // PathAlreadyExists when present
Error createDirectories(std::string_view path);    // every missing component
Error renameOver(std::string_view from, std::string_view to);
Error removeFile(std::string_view path);
Error syncDirectory(std::string_view path);
// The process's current directory (never a path base): for the command
// line, which owns its process.
Error setCurrentDirectory(std::string_view path);
// The absolute path of the directory relative paths resolve from: the path
// base's directory where it is now, else the process's current directory.
Result<std::string> currentDirectory();
// Where the open directory `fd` is now: the kernel's name for it, when the
// system gives one and it still leads to that directory. FileNotFound when
// it has none (removed, or no /proc to ask).
Result<std::string> openDirectoryPath(int fd);
// The canonical absolute path (links resolved); fails when the path is absent.
Result<std::string> realPath(std::string_view path);

// Fills the buffer with random bytes from the system.
Error randomBytes(std::span<std::uint8_t> out);

}  // namespace sorvik
