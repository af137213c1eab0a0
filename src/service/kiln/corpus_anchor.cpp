#include "service/kiln/corpus_anchor.h"

#include <cerrno>
#include <fcntl.h>

#include "platform/stat_at.h"

namespace sorvik {

namespace {

// The held directory's path: the kernel's name for the descriptor, which no
// host thread's chdir can change meanwhile; without one, the process's
// current directory when it still is the held one; else none.
std::string nameOf(const FileHandle& dir) {
  if (auto named = openDirectoryPath(dir.fd())) return std::move(*named);
  auto path = currentDirectory();
  auto named = path ? statPath(*path) : Result<FileStat>(path.error());
  auto held = dir.stat();
  if (!named || !held || named->device != held->device || named->inode != held->inode) return {};
  return std::move(*path);
}

}  // namespace

Result<CorpusAnchor> CorpusAnchor::ofCurrentDirectory() {
  int fd;
  do fd = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return errorFromErrno(errno);
  CorpusAnchor anchor;
  anchor.dir_ = FileHandle(fd);
  anchor.path_ = nameOf(anchor.dir_);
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
