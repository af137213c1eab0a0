// A directory where an artifact goes. No save can put a file in its place (a
// rename never replaces a directory), and it is the user's, so nothing here
// removes it: every reader and writer that meets one names it in the same
// words, with the remedy, since rebuilding cannot help while it stands.
#pragma once

#include <string>
#include <string_view>

namespace sorvik {

// Whether the path itself, no link followed, is a directory: a save would
// fail on it, where it replaces a link.
bool artifactPathIsADirectory(std::string_view path);

// "<path> is a directory, not <noun>", the path in its display form; the
// noun carries its article ("an atlas").
std::string artifactPathIsADirectoryText(std::string_view path, std::string_view noun);

// "sorvik: note: move or remove it, then <then>", without its newline: a
// remedy by hand, so a note rather than a try line. `then` is what rebuilds,
// e.g. "run `sorvik index`".
std::string artifactPathIsADirectoryNote(std::string_view then);

}  // namespace sorvik
