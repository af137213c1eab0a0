// The fragment index brought up to date at query time, the same way the
// atlas is (atlas_fold.h): every fragment of a changed file is replaced by
// the file's current units, and the fragments of files that are gone or no
// longer admitted leave.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "artifacts/atlas_file.h"
#include "artifacts/project_frame.h"
#include "corpus/walk_warnings.h"
#include "platform/result.h"

namespace sorvik {

// Fragments of unchanged files in index order, then the units of changed
// files in path order. Unchanged paths are views into the index, which must
// outlive the rows.
struct FragmentRows {
  std::vector<std::string_view> paths;  // keys
  std::vector<FragmentRange> ranges;
  std::vector<Silhouette> silhouettes;
  std::uint64_t refreshed = 0;  // changed files that yielded at least one unit
  std::deque<std::string> owned_paths;
  WalkNotes notes;  // the survey's
};

// The index's ranges and silhouettes move into the rows; its paths stay.
// Errors: the walk's.
Result<FragmentRows> foldChangedIntoFragments(FragmentIndex& index, const ProjectFrame& frame,
                                              std::span<const FramedRoot> roots);

}  // namespace sorvik
