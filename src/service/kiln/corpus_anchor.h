// The directory a warm corpus's relative paths mean something in: the
// host's current directory when serviceOpen ran, held open for the handle's
// life. The walks, the ignore rules, the state directory and the reads take
// their paths relative to it, from the open descriptor (a path base, see
// platform/path_base.h), so a host may change the process's current
// directory at any time without changing what the corpus sees, and no
// thread needs a directory of its own.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/fs.h"
#include "platform/path_base.h"
#include "platform/result.h"

namespace sorvik {

class CorpusAnchor {
 public:
  // No anchor: paths mean what they mean in the process's current
  // directory at each use (a corpus loaded outside serviceOpen).
  CorpusAnchor() = default;

  // The process's current directory, held open, with its path. A directory
  // that cannot be named (removed) is still held, without a path: relative
  // paths resolve in it, but nothing needs its name (the project climb finds
  // nothing there). Errors: it cannot be opened (no descriptor left).
  static Result<CorpusAnchor> ofCurrentDirectory();

  bool set() const { return dir_.valid(); }
  // Whether the directory had a name when it was opened (not removed).
  bool named() const { return !path_.empty(); }
  int fd() const { return dir_.fd(); }
  PathBase base() const { return set() ? PathBase{dir_.fd(), path_} : PathBase{}; }

 private:
  FileHandle dir_;    // O_PATH
  std::string path_;  // where it was when opened; empty when it had no name
};

// Runs `body` with relative paths resolved from the anchor's directory, on
// the calling thread and on every thread `body` starts. Without an anchor
// `body` runs as it is.
void runAnchored(const CorpusAnchor& anchor, const std::function<void()>& body);

// The status of `path` (relative to the anchor's directory, or absolute;
// links followed), from any thread. Without an anchor: statPath.
Result<FileStat> statAnchored(const CorpusAnchor& anchor, std::string_view path);

}  // namespace sorvik
