// The skip list: directory names no corpus walk enters, from VOKA_SKIP
// (split at ' ', ',' and ':'), then the charter's `skip`, then the lines of
// `skips.list` in the state directory (blanks trimmed, empty and '#' lines
// skipped); at most 32 entries, later ones dropped. The process's list is
// built once, on the first question, for the current directory's project;
// a caller that serves several projects builds one per project.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace sorvik {

struct Charter;

inline constexpr std::size_t kSkipListMaxEntries = 32;

struct SkipList {
  std::vector<std::string> names;

  // An exact, case-sensitive match of a directory's whole name (its last
  // path component). Allocates nothing.
  bool holds(std::string_view name) const;
};

// The list of the project whose state directory is `state_dir` and whose
// charter is `charter` (nullptr: none); VOKA_SKIP is read now.
SkipList buildSkipList(std::string_view state_dir, const Charter* charter);

// Whether a directory's name is on the process's list. Allocates nothing
// once the list is built. The error of a charter that refuses a strict run
// (see loadCharter); a walk that meets it stops with it. Safe to ask from
// any number of threads.
Result<bool> loadSkipList(std::string_view name);

// Whether a walk keeps out of the directory `name`: by `own` when given,
// else by the process's list.
Result<bool> skipsDirectory(const SkipList* own, std::string_view name);

// Tests only: forget the built list so the next question builds it again.
void resetSkipListForTest();

}  // namespace sorvik
