// What the parallel walks (the corpus load and the changed-files survey)
// share: a directory job that opens relative to its open parent, so depth is
// not bounded by the longest path the system accepts; one directory's
// listing, which also tells the ignore files present; and the ignore frame
// those decide. Each walk keeps its own queue and its own use of the entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corpus/ignore_matcher.h"
#include "corpus/walk_warnings.h"
#include "platform/dir_listing.h"

namespace sorvik {

// One directory to list. A root comes open; any other directory opens by its
// name relative to its open parent, which stays open while jobs below it wait.
struct WalkDirJob {
  std::string rel_path;  // "" for the root "."; its last component names it in `base`
  std::shared_ptr<Directory> base;  // the root itself, or the parent
  std::uint64_t root_depth = 0;
  const IgnoreFrame* frame = nullptr;
  bool is_root = false;
};

// A root's job, or the error that kept the root from opening.
Result<WalkDirJob> openRootJob(std::string_view root);

// The job's directory, open; the job lets go of its parent. Nothing when it
// cannot be opened, noted in `skips`.
std::shared_ptr<Directory> openWalkDir(WalkDirJob& job, std::vector<WalkSkip>& skips);

// A directory's subdirectories and plain files in listing order; names are
// packed into one buffer, which a walker reuses from one directory to the
// next.
struct DirListing {
  struct Entry {
    std::size_t offset = 0;
    std::size_t length = 0;
    bool is_dir = false;
  };
  std::string names;
  std::vector<Entry> entries;
  DirIgnorePresence present;

  std::string_view name(const Entry& entry) const { return {names.data() + entry.offset, entry.length}; }
};

// Lists `dir` into `out` (emptied first). A listing error keeps what was
// read and is noted in `skips` under the job's path, as the serial walk does.
void listWalkDir(Directory& dir, const WalkDirJob& job, DirListing& out, std::vector<WalkSkip>& skips);

// The frame whose rules speak for the entries of the listed directory: a new
// one when its ignore files yield rules (or it holds .git), unless the
// matcher already loaded that directory; else the job's own.
const IgnoreFrame* listedDirFrame(const IgnoreMatcher& matcher, IgnoreFrameStore& store, const WalkDirJob& job,
                                  const Directory& dir, DirIgnorePresence present);

}  // namespace sorvik
