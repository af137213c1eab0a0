// The lines a walk writes when a path cannot be walked.
#pragma once

#include <span>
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

// A directory a walk could not open or list to its end, or an ignore file it
// could not read. The walk goes on without it (keeping what a listing gave
// before the failure).
struct WalkSkip {
  std::string path;
  Error error = Error::None;
};

// The tree's own reasons to pass something over: permissions, names that
// vanished or are not what the listing said, an ignore file too large to
// read. Every machine walking the tree meets the same ones.
bool isTreeWalkError(Error error);
// A shortage of descriptors or memory: the machine's limit, not the tree's.
// A walk that meets one has not seen the tree and must not answer as if it
// had.
bool isWalkShortage(Error error);
// The shortages a walk may get around by holding fewer directories open:
// descriptors and kernel memory (not the heap).
bool isDescriptorShortage(Error error);
// The first skip whose reason is a shortage, or None.
Error firstWalkShortage(std::span<const WalkSkip> skips);
// The first skip whose reason is not the tree's own, or None.
Error firstForeignSkip(std::span<const WalkSkip> skips);

// One warnRootError line per skip, in path order, so that loads that met
// the directories in different orders write the same lines; a skip noted
// twice (an ignore file every root's walk reads) is written once.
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
