// The directory a warm corpus's relative paths mean something in: the
// host's current directory when serviceOpen ran, held open for the handle's
// life. The walks, the ignore rules, the state directory and the reads all
// take their paths relative to the current directory, which a host may
// change at any time (and which is one for the whole process), so whatever
// a corpus does on disk runs on a thread of its own whose current directory
// is the anchor's: the process's stays as the host set it, and a later
// chdir of the host changes nothing the corpus sees.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/fs.h"
#include "platform/result.h"

namespace sorvik {

class CorpusAnchor {
 public:
  // No anchor: paths mean what they mean in the process's current
  // directory at each use (a corpus loaded outside serviceOpen).
  CorpusAnchor() = default;

  // The process's current directory, held open. Errors: the directory
  // cannot be opened (gone, or no descriptor left).
  static Result<CorpusAnchor> ofCurrentDirectory();

  bool set() const { return dir_.valid(); }
  int fd() const { return dir_.fd(); }
  // Whether the process's current directory is the anchor's directory.
  bool isProcessDirectory() const;

 private:
  FileHandle dir_;  // O_PATH
};

// Runs `body` with the anchor's directory as its current directory: on a
// thread of its own that has a current directory of its own, which threads
// it starts share; the process's current directory is never changed. When
// the system gives no such thread (no thread can be started, or a current
// directory of its own is refused), `body` runs on the calling thread, but
// only while the process's current directory is still the anchor's;
// otherwise it does not run and the answer is Unsupported (the corpus cannot
// serve). Without an anchor `body` runs on the calling thread. What `body`
// throws is thrown again on the calling thread.
Error runAnchored(const CorpusAnchor& anchor, const std::function<void()>& body);

// Tests only: as if the system refused every thread a current directory of
// its own (as a sandbox that forbids unshare does).
void refuseAnchorThreadsForTest(bool refuse);

// The status of `path` (relative to the anchor's directory, or absolute;
// links followed), from any thread. Without an anchor: statPath.
Result<FileStat> statAnchored(const CorpusAnchor& anchor, std::string_view path);

}  // namespace sorvik
