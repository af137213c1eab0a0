// The lines a walk writes when a path cannot be walked.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace sorvik {

// The operating system's wording for the common walk errors, else the
// error's name.
std::string_view walkErrorText(Error error);

// "sorvik: <path>: <reason>\n" on the diagnostic stream.
void warnWalk(std::string_view path, std::string_view reason);
void warnRootError(std::string_view path, Error error);

// A directory a walk could not open or list to its end. The walk goes on
// without it (keeping what its listing gave before the failure).
struct WalkSkip {
  std::string path;
  Error error = Error::None;
};

// One warnRootError line per skip, in path order, so that loads that met
// the directories in different orders write the same lines.
void warnWalkSkips(std::vector<WalkSkip>& skips);

// What one walk could not reach: roots that would not open, in root order,
// and directories below the roots.
struct WalkNotes {
  std::vector<std::pair<std::string, Error>> unopened_roots;
  std::vector<WalkSkip> skips;
};

// A skip line per unopened root, then warnWalkSkips: what every load writes.
void writeWalkNotes(WalkNotes& notes);

// Appends "  skip <path>: <reason>\n".
void writeSkipLine(std::string& out, std::string_view path, std::string_view reason);

}  // namespace sorvik
