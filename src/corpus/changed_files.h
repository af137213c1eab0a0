// The changed-files walk: every corpus file under the roots whose
// modification or change time is at or after an instant. A fast scan on
// several threads reads only directory listings and file times (no ignore
// files); the ignore rules and hidden names then filter what it found. Files
// that no longer exist are never reported. The folds use the survey below
// instead: one pass that applies the rules per directory as it goes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corpus/walk_warnings.h"
#include "platform/dir_listing.h"
#include "platform/error.h"
#include "platform/result.h"

namespace sorvik {

struct IgnoreMatcher;

// The caller's list; a walk only appends to it.
struct ChangedFiles {
  std::vector<std::string> paths;
};

// Changed when a time is unknown, or either time is at or after `since`
// (nanoseconds since the Unix epoch).
bool isChangedSince(DirStamp mtime, DirStamp ctime, std::int64_t since);

// The root holds the path: an empty root or "." holds every path; any other
// root must equal the path or be followed in it by '/'.
bool isUnderRoot(std::string_view path, std::string_view root);

// Sets the matcher's root depth from `root`, then asks isIgnored for `path`
// as a directory.
bool isIgnoredUnderRoot(IgnoreMatcher& matcher, std::string_view root, std::string_view path,
                        std::string_view name);

// Appends the changed files under `roots` to `list`. Paths are the
// normalised root, '/', and the path below it (the root "." is omitted).
// Order is arbitrary; overlapping roots may report a file twice. A shortage
// of descriptors or memory the scan cannot get around, even on one thread,
// is returned (and nothing appended): the list would miss files.
Error walkChangedFiles(std::span<const std::string_view> roots, std::int64_t since,
                       ChangedFiles& list);

// The number of changed files; 0 when the walk failed, except for a
// shortage (see walkChangedFiles), which is returned.
Result<std::uint64_t> countChangedFiles(std::span<const std::string_view> roots, std::int64_t since);

// One pass over the roots for the folds: every file the corpus load would
// reach, the ignore rules applied per directory as the load applies them,
// each with whether it changed since the instant.
struct FileSurvey {
  struct File {
    std::string path;  // spelled as walkChangedFiles spells it
    bool changed = false;
  };
  std::vector<File> files;  // sorted by path; overlapping roots repeat a file
  // Roots and directories under them whose own change time is at or after
  // the instant, or unknown: a directory renamed since then has one,
  // although the files it carried kept their times.
  std::vector<std::string> changed_dirs;  // sorted
  // Directories whose ignore files changed at or after the instant: under
  // them a file may have been ignored then and admitted now.
  std::vector<std::string> rule_dirs;  // sorted
  // Roots and directories that could not be opened or listed to their end,
  // and ignore files that could not be read, as the corpus load notes them.
  WalkNotes notes;
  // A shortage of descriptors or memory met on the way (isWalkShortage): the
  // survey then missed part of the tree and must not be used.
  Error shortage = Error::None;
};

// Several threads share the directories, each opened relative to its open
// parent, so a tree of any depth is surveyed whole. A root or directory
// that cannot be opened or listed is passed over with what it listed, and
// noted. When descriptors run out, the survey runs again on one thread.
FileSurvey surveyFiles(std::span<const std::string_view> roots, std::int64_t since);

}  // namespace sorvik
