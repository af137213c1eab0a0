/*
 * Path helpers on '/'-separated byte strings. canonicalPath tries realPath first and, when that
 * fails or is too long, folds the path lexically against currentDirectory with foldPathComponents,
 * copying whichever answer fits into the caller's buffer. The remaining helpers are string
 * operations that never touch the file system, except relativeToCwd, which asks for the current
 * directory's real path on each call. openFileForReading and mapFileReadOnly only forward to
 * FileHandle::openRegular and MappedFile::mapOpenFile.
 */
#include "platform/paths.h"

#include <cstring>
#include <limits>

namespace sorvik {
namespace {

// Copies `text` into the buffer NUL-terminated when it leaves room for the NUL.
std::optional<std::string_view> intoBuffer(std::string_view text, std::span<char> buffer) {
  // The terminator needs one byte, so a 4096-byte buffer accepts at most 4095 bytes of text; empty
  // text is refused too.
  if (text.empty() || text.size() >= buffer.size()) return std::nullopt;
  std::memcpy(buffer.data(), text.data(), text.size());
  buffer[text.size()] = '\0';
  return std::string_view(buffer.data(), text.size());
}

// The absolute form of a path computed without touching it.
std::optional<std::string> lexicalAbsolute(std::string_view path) {
  std::string base;
  if (path.empty() || path.front() != '/') {
    auto cwd = currentDirectory();
    if (!cwd) return std::nullopt;
    base = std::move(*cwd);
    // A root current directory becomes empty so that folding "a" builds "/a" rather than "//a"; an
    // empty result comes back as "/".
    if (base == "/") base.clear();
  }
  return foldPathComponents(std::move(base), path);
}

}  // namespace

std::optional<std::string_view> canonicalPath(std::string_view path, std::span<char> buffer) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  if (auto real = realPath(path)) {
    // A real path too long for the buffer falls through to the lexical form, which can be shorter,
    // for instance when links led somewhere deeper.
    if (auto view = intoBuffer(*real, buffer)) return view;
  }
  if (auto lexical = lexicalAbsolute(path)) return intoBuffer(*lexical, buffer);
  return std::nullopt;
}

std::string foldPathComponents(std::string base, std::string_view path) {
  std::size_t pos = 0;
  // The `<=` also runs the component after the last slash: "a/b" gives "a", then "b" with pos
  // ending at 4, past the end.
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      std::size_t last = base.rfind('/');
      // With base "/a/b", "../c" gives "/a/c"; from "/x", ".." leaves it empty, which ends as "/";
      // an empty base stays empty.
      if (last != std::string::npos) base.resize(last);
      continue;
    }
    base += '/';
    base += part;
  }
  if (base.empty()) return std::string(1, '/');
  return base;
}

std::string joinDirName(std::string_view directory, std::string_view name) {
  if (directory.empty() || directory == ".") return std::string(name);
  std::string out;
  out.reserve(directory.size() + 1 + name.size());
  out += directory;
  out += '/';
  out += name;
  return out;
}

std::string_view stripDotSlash(std::string_view path) {
  if (path.size() >= 2 && path[0] == '.' && path[1] == '/') return path.substr(2);
  if (path == ".") return {};
  return path;
}

bool isAbsolutePath(std::string_view path) {
  if (path.empty()) return false;
  // Any leading backslash counts as rooted, so UNC and device forms are absolute here.
  if (path[0] == '/' || path[0] == '\\') return true;
  auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  return path.size() >= 3 && isLetter(path[0]) && path[1] == ':' &&
         (path[2] == '/' || path[2] == '\\');
}

std::string_view relativeToCwd(std::string_view path) {
  if (!isAbsolutePath(path)) return path;
  auto cwd = realPath(".");
  // When the current directory cannot be resolved or is too long to compare, the path comes back
  // as given.
  if (!cwd || cwd->size() >= kLongPathBufferBytes) return path;
  std::string_view here = *cwd;
  if (path == here) return {};
  // The prefix must end at a separator, so a current directory "/home/a" does not claim
  // "/home/ab/x".
  if (path.size() > here.size() && path.substr(0, here.size()) == here &&
      path[here.size()] == '/')
    return path.substr(here.size() + 1);
  return path;
}

std::string_view normalizePathArg(std::string_view path) {
  // The separators after a leading "./" go with it: ".//a" is "a", never "/a".
  while (path.size() >= 2 && path[0] == '.' && path[1] == '/') {
    path.remove_prefix(2);
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  }
  // A trailing "." component names the directory before it: "a/./" is "a".
  while (path.size() >= 2 && (path.back() == '/' || path.substr(path.size() - 2) == "/.")) path.remove_suffix(1);
  return path;
}

Result<FileHandle> openFileForReading(std::string_view path) {
  // The largest size means no file is refused as too big.
  return FileHandle::openRegular(path, std::numeric_limits<std::uint64_t>::max());
}

Result<MappedFile> mapFileReadOnly(const FileHandle& file, std::uint64_t length) {
  return MappedFile::mapOpenFile(file, length);
}

}  // namespace sorvik
