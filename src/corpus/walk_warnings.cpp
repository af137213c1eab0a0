/*
 * Turns walk errors into warning lines on the diagnostic stream, and sorts errors into those a
 * walk expects from single entries and the shortages that stop it. warnWalkSkips orders the skips
 * a walk gathered by path before printing them, and writeWalkNotes prints the unopened roots
 * first, then those skips.
 */
#include "corpus/walk_warnings.h"

#include <algorithm>

#include "corpus/corpus_walk.h"
#include "config/display_text.h"
#include "config/diagnostics.h"

namespace sorvik {

std::string_view walkErrorText(Error error) {
  switch (error) {
    // These errors print a fixed text with the usual system number, and any other error prints its
    // name.
    case Error::AccessDenied: return "Permission denied (os error 13)";
    case Error::FileNotFound: return "No such file or directory (os error 2)";
    case Error::NotDir: return "Not a directory (os error 20)";
    case Error::NameTooLong: return "File name too long (os error 38)";
    case Error::SymLinkLoop: return "Too many levels of symbolic links (os error 114)";
    case Error::StreamTooLong: return "1 MiB or more, not read as ignore rules";
    default: return errorName(error);
  }
}

void warnWalk(std::string_view path, std::string_view reason) {
  // The whole line is built first and then written with one call.
  std::string line = "sorvik: ";
  appendDisplayText(line, path);
  line += ": ";
  line += reason;
  line += '\n';
  writeDiagnostic(line);
}

void warnRootError(std::string_view path, Error error) { warnWalk(path, walkErrorText(error)); }

bool isTreeWalkError(Error error) {
  switch (error) {
    case Error::AccessDenied:
    case Error::PermissionDenied:
    case Error::FileNotFound:
    case Error::NotDir:
    case Error::IsDir:
    case Error::NameTooLong:
    case Error::SymLinkLoop:
    case Error::StreamTooLong:
    case Error::Unsupported:
      return true;
    default:
      return false;
  }
}

// A walk that ran out of descriptors or memory may have left files out, so callers stop instead of
// warning.
bool isWalkShortage(Error error) { return isDescriptorShortage(error) || error == Error::OutOfMemory; }

bool isDescriptorShortage(Error error) {
  return error == Error::ProcessFdQuotaExceeded || error == Error::SystemResources;
}

Error firstWalkShortage(std::span<const WalkSkip> skips) {
  for (const WalkSkip& skip : skips)
    if (isWalkShortage(skip.error)) return skip.error;
  return Error::None;
}

Error firstForeignSkip(std::span<const WalkSkip> skips) {
  for (const WalkSkip& skip : skips)
    if (!isTreeWalkError(skip.error)) return skip.error;
  return Error::None;
}

void warnWalkSkips(std::vector<WalkSkip>& skips) {
  // The sort is stable and by path alone, so skips gathered in any order print in one order, and a
  // path's errors keep the order they were gathered in.
  std::stable_sort(skips.begin(), skips.end(),
                   [](const WalkSkip& a, const WalkSkip& b) { return a.path < b.path; });
  const WalkSkip* previous = nullptr;
  for (const WalkSkip& skip : skips) {
    // A skip with the same path and error as the one just printed is dropped.
    if (previous && previous->path == skip.path && previous->error == skip.error) continue;
    warnRootError(skip.path, skip.error);
    previous = &skip;
  }
}

void writeWalkNotes(WalkNotes& notes) {
  for (const auto& [root, error] : notes.unopened_roots) writeRootSkipLine(root, error);
  warnWalkSkips(notes.skips);
}

// Appends the line to `out` instead of writing it, indented and with the path passed through
// appendDisplayText.
void writeSkipLine(std::string& out, std::string_view path, std::string_view reason) {
  out += "  skip ";
  appendDisplayText(out, path);
  out += ": ";
  out += reason;
  out += '\n';
}

}  // namespace sorvik
