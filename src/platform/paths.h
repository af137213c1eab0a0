// Small path and file helpers shared by the shell, the corpus walks, the
// artifact readers and the search service. Paths inside the program use '/'
// as the separator; these helpers are where native forms are turned into that
// form. None of them keeps state between calls, and all are reentrant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/fs.h"
#include "platform/result.h"

namespace sorvik {

// Buffer capacities callers use with canonicalPath: the ordinary one, and the
// longest path the program may meet (for comparing the current directory with
// a path stored in a file).
inline constexpr std::size_t kPathBufferBytes = 4'096;
inline constexpr std::size_t kLongPathBufferBytes = 98'302;

// The canonical absolute path of a file or directory, links resolved; when
// the path cannot be resolved, its lexical absolute form against the current
// directory ("." and ".." folded, repeated '/' collapsed). The answer is
// written into `buffer`, NUL-terminated, and returned as a view of it; it is
// accepted only when it is shorter than the buffer. Nothing when neither form
// fits, the path is empty or holds a NUL byte.
std::optional<std::string_view> canonicalPath(std::string_view path, std::span<char> buffer);

// The components of `path` appended to `base` ('/'-separated, no trailing
// '/'): empty and "." components are skipped, ".." drops the last component
// of what is built so far. An empty result is "/".
std::string foldPathComponents(std::string base, std::string_view path);

// directory + '/' + name; a copy of the name when the directory is empty or
// ".". Separators are not collapsed.
std::string joinDirName(std::string_view directory, std::string_view name);

// Drops one leading "./"; "." becomes the empty path.
std::string_view stripDotSlash(std::string_view path);

// Whether the path is absolute in the program's path grammar: rooted by '/'
// or '\' (UNC and device forms included) or drive-absolute ("C:/", "C:\").
bool isAbsolutePath(std::string_view path);

// An absolute path inside the current directory, made relative to it (the
// current directory itself becomes the empty path). Any other path, and every
// failure, gives the path unchanged. Asks for the current directory's real
// path on each call: call it per root, not per file.
std::string_view relativeToCwd(std::string_view path);

// A path given on the command line: every leading "./" with the '/' bytes
// after it, then every trailing '/' and "." component dropped, never below
// one byte ("./" and ".//" give "", "src/.//" gives "src", "//" and "/." give
// "/").
std::string_view normalizePathArg(std::string_view path);

// Opens a regular file for reading, links followed: a directory is IsDir,
// and FIFOs, sockets and devices are Unsupported. The open cannot wait and
// the kind is asked of the opened descriptor, so nothing swapped in under
// the name can block the reader or be read in the file's place.
Result<FileHandle> openFileForReading(std::string_view path);

// A read-only view of the first `length` bytes of an open file, unmapped when
// the view is destroyed. Never called with length 0: an empty file is empty
// content without a mapping.
Result<MappedFile> mapFileReadOnly(const FileHandle& file, std::uint64_t length);

}  // namespace sorvik
