// The skip list: directory names no corpus walk enters. Built once per
// process, on the first question, from VOKA_SKIP (split at ' ', ',' and ':'),
// then the charter's `skip`, then the lines of `skips.list` in the state
// directory in effect (blanks trimmed, empty and '#' lines skipped); at most
// 32 entries, later ones dropped. Safe to ask from any number of threads.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/result.h"

namespace sorvik {

inline constexpr std::size_t kSkipListMaxEntries = 32;

// Whether a directory's name (its last path component) is on the skip list:
// an exact, case-sensitive match of the whole name. Allocates nothing once
// the list is built. The error of a charter that refuses a strict run (see
// loadCharter); a walk that meets it stops with it.
Result<bool> loadSkipList(std::string_view name);

// Tests only: forget the built list so the next question builds it again.
void resetSkipListForTest();

}  // namespace sorvik
