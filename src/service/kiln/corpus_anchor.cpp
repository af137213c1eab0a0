#include "service/kiln/corpus_anchor.h"

#include <cerrno>
#include <fcntl.h>

#include "platform/stat_at.h"

namespace sorvik {

Result<CorpusAnchor> CorpusAnchor::ofCurrentDirectory() {
  int fd;
  do fd = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return errorFromErrno(errno);
  CorpusAnchor anchor;
  anchor.dir_ = FileHandle(fd);
  auto path = currentDirectory();
  if (!path) return path.error();
  // A host thread that changed directory in between leaves a path that names
  // another directory than the descriptor holds.
  auto named = statPath(*path);
  auto held = anchor.dir_.stat();
  if (!named || !held || named->device != held->device || named->inode != held->inode) return Error::Unexpected;
  anchor.path_ = std::move(*path);
  return anchor;
}

void runAnchored(const CorpusAnchor& anchor, const std::function<void()>& body) {
  PathBaseScope scope(anchor.base());
  body();
}

Result<FileStat> statAnchored(const CorpusAnchor& anchor, std::string_view path) {
  if (!anchor.set()) return statPath(path);
  return statPathAt(anchor.fd(), path);
}

}  // namespace sorvik
