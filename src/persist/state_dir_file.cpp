/*
 * Detects a state directory path that exists but is not a directory, and builds its message and
 * remedy note; which note is given depends on whether the path in effect differs from what
 * findStateDir returns.
 */
#include "persist/state_dir_file.h"

#include "config/display_text.h"
#include "config/state_dir.h"
#include "platform/fs.h"

namespace sorvik {

std::optional<StateDirFile> stateDirThatIsAFile() {
  std::string dir = stateDirInEffect();
  auto st = statPath(dir);
  // A missing path or a real directory gives no finding.
  if (!st || st->kind == FileKind::Directory) return std::nullopt;
  bool chosen = dir != findStateDir();
  return StateDirFile{std::move(dir), chosen};
}

std::string stateDirIsAFileText(const StateDirFile& dir) {
  return "the state directory " + displayText(dir.path) + " is a file, not a directory";
}

std::string_view stateDirIsAFileNote(const StateDirFile& dir) {
  if (dir.chosen) return "sorvik: note: set VOKA_DIR to a directory, or unset it to use the project's .voka";
  return "sorvik: note: move or remove it, or set VOKA_DIR to choose where the artifacts go";
}

}  // namespace sorvik
