// A state directory that is not a directory (a stray file named .voka, or
// VOKA_DIR naming a file) holds no artifact and takes none. Every reader
// and writer that meets one says so in the same words, with the remedy,
// since rebuilding cannot help.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvik {

struct StateDirFile {
  std::string path;     // the state directory in effect
  bool chosen = false;  // VOKA_DIR named it, not the climb
};

// The state directory in effect, when it exists (links followed) and is not
// a directory. Not cached: asked where an artifact path failed, or before
// one is written.
std::optional<StateDirFile> stateDirThatIsAFile();

// "the state directory <path> is a file, not a directory", the path in its
// display form.
std::string stateDirIsAFileText(const StateDirFile& dir);

// The note after it, saying what to do (without its newline): a remedy by
// hand, not a command. A file that VOKA_DIR names is the user's own, and
// stays.
std::string_view stateDirIsAFileNote(const StateDirFile& dir);

}  // namespace sorvik
