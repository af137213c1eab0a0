// The status of a path taken from an open directory rather than from the
// current directory, which is one for the whole process and may move under
// a caller. Long paths are reached in pieces as statPath reaches them.
#pragma once

#include <string_view>

#include "platform/fs.h"
#include "platform/result.h"

namespace sorvik {

// statPath of `path` relative to the open directory `dir_fd` (an absolute
// path as it is).
Result<FileStat> statPathAt(int dir_fd, std::string_view path, bool follow_links = true);

}  // namespace sorvik
