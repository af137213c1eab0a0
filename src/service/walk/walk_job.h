// One directory a walk-and-search worker is to list, and the first job of a
// root. Jobs live on a worker's own stack or in the walk's shared queue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dir_listing.h"

namespace sorvik {

struct IgnoreFrame;

// A directory the snapshot has no id for.
inline constexpr std::uint32_t kNoSnapshotDir = 0xFFFFFFFF;

struct WalkJob {
  // How the directory, and a file of it that is not opened by name, is
  // opened from the current directory: the root as given, then each name.
  std::string open_path;
  // The directory's path for ignore rules, the kiln, the candidates, the
  // collected records and the output.
  std::string walk_path;
  // The root made relative to the current directory, then each name: what
  // the glob, type and class filters see.
  std::string filter_path;
  std::uint64_t depth = 0;            // 0 for a root
  std::uint64_t root_components = 0;  // of the root; the ignore rules' minimum depth
  const IgnoreFrame* parent_frame = nullptr;
  std::uint32_t snapshot_dir = kNoSnapshotDir;
  // The open parent a subdirectory opens from by name, so that a tree
  // deeper than the longest path the system takes is still walked; none
  // for a root, which opens by its open path.
  std::shared_ptr<const Directory> parent_dir;
};

// The job of a root, spelled as the warm corpus spells its paths: the walk
// path is the root without trailing '/' and one leading "./", and "." walks
// as the empty path; the open path is the root as given.
WalkJob makeWalkRootJob(std::string_view root);

}  // namespace sorvik
