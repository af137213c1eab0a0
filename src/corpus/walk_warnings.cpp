#include "corpus/walk_warnings.h"

#include <algorithm>

#include "corpus/corpus_walk.h"
#include "config/display_text.h"
#include "config/diagnostics.h"

namespace sorvik {

std::string_view walkErrorText(Error error) {
  switch (error) {
    case Error::AccessDenied: return "Permission denied (os error 13)";
    case Error::FileNotFound: return "No such file or directory (os error 2)";
    case Error::NotDir: return "Not a directory (os error 20)";
    case Error::NameTooLong: return "File name too long (os error 38)";
    case Error::SymLinkLoop: return "Too many levels of symbolic links (os error 114)";
    default: return errorName(error);
  }
}

void warnWalk(std::string_view path, std::string_view reason) {
  std::string line = "sorvik: ";
  appendDisplayText(line, path);
  line += ": ";
  line += reason;
  line += '\n';
  writeDiagnostic(line);
}

void warnRootError(std::string_view path, Error error) { warnWalk(path, walkErrorText(error)); }

void warnWalkSkips(std::vector<WalkSkip>& skips) {
  std::stable_sort(skips.begin(), skips.end(),
                   [](const WalkSkip& a, const WalkSkip& b) { return a.path < b.path; });
  for (const WalkSkip& skip : skips) warnRootError(skip.path, skip.error);
}

void writeWalkNotes(WalkNotes& notes) {
  for (const auto& [root, error] : notes.unopened_roots) writeRootSkipLine(root, error);
  warnWalkSkips(notes.skips);
}

void writeSkipLine(std::string& out, std::string_view path, std::string_view reason) {
  out += "  skip ";
  appendDisplayText(out, path);
  out += ": ";
  out += reason;
  out += '\n';
}

}  // namespace sorvik
