// The step a searching walk hands each file to. The walk decides which files
// are searched; opening, loading and searching one is the per-file search's.
#pragma once

#include <string_view>

#include "platform/dir_listing.h"

namespace sorvik {

struct WalkWorkerState;

// One file the walk hands over.
struct FileToSearch {
  std::string_view open_path;     // from the current directory
  std::string_view name;          // its entry in the open directory, if one is given
  std::string_view printed_path;  // what output names it
  std::string_view walk_path;     // for the kiln, preprocessing and the decompression test
  DirStamp mtime;
  DirStamp ctime;
};

class FileSearcher {
 public:
  virtual ~FileSearcher() = default;

  // Searches the file: by `name` in `dir` when a directory is given, else by
  // its open path. Failures are the searcher's to report.
  virtual void searchPath(WalkWorkerState& worker, const Directory* dir,
                          const FileToSearch& file) const = 0;

  // Searches the kiln's copy of the file when the kiln holds it unchanged
  // (its walk path without "./" and both stamps); false when it does not.
  virtual bool searchKilnHit(WalkWorkerState& worker, const FileToSearch& file) const = 0;
};

}  // namespace sorvik
