// Bringing a persisted artifact up to date at query time, without writing
// it: the files changed since its built stamp get fresh fingerprints, new
// files join, and files that are gone, no longer admitted or no longer
// fingerprintable leave. Rows are keyed by project-relative path (see
// project_frame.h); files are read relative to the current directory.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "artifacts/atlas_file.h"
#include "artifacts/project_frame.h"
#include "corpus/walk_warnings.h"
#include "platform/result.h"

namespace sorvik {

struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using KeySet = std::unordered_set<std::string, KeyHash, std::equal_to<>>;

// What one walk sees under the roots.
struct FoldSurvey {
  // Files to read again, each once, in path order: the path to read
  // (relative to the current directory) and its key. A file counts when its
  // times are at or after the stamp, when it lies in a directory changed
  // since then under which the artifact knows no file (a directory renamed
  // keeps its files' times), or when the artifact does not know it and it
  // lies under ignore files changed since then.
  std::vector<std::string> changed;
  std::vector<std::string> changed_keys;
  // Keys of every file the walk admits under the roots now: a row outside
  // this set names a file deleted, renamed away or newly ignored.
  KeySet present;
  // What the walk could not reach, for the caller to note once the folded
  // answer stands.
  WalkNotes notes;
};

// `known_keys` are the keys the artifact holds rows for.
Result<FoldSurvey> surveyChanges(const ProjectFrame& frame, std::span<const FramedRoot> roots, std::int64_t since,
                                 std::span<const std::string_view> known_keys);

// The text of a changed file as the corpus load would admit it: nothing when
// it cannot be read, is empty, exceeds the corpus limit or looks binary.
std::optional<std::string> readFoldText(std::string_view path);

// The atlas rows with the changes folded in: surviving atlas rows in atlas
// order, then new files in path order (the scope puts them in the live
// order). Unchanged paths are views into the atlas, which must outlive the
// rows.
struct AtlasRows {
  std::vector<std::string_view> paths;  // keys
  std::vector<ByteSketch> sketches;
  std::vector<Silhouette> silhouettes;
  std::uint64_t refreshed = 0;  // files fingerprinted by the fold
  std::deque<std::string> owned_paths;  // keys of appended rows
  WalkNotes notes;                      // the survey's
};

// The atlas's sketches and silhouettes move into the rows (they are not
// copied); its paths stay. Errors: the walk's, Corrupt when a changed file
// fails to fingerprint or when an earlier fold took the atlas's rows.
Result<AtlasRows> foldChangedIntoAtlas(Atlas& atlas, const ProjectFrame& frame,
                                       std::span<const FramedRoot> roots);

}  // namespace sorvik
