/*
 * Detects a directory standing where an artifact belongs, without following links, and builds the
 * shared message text and remedy note that readers and writers report.
 */
#include "persist/artifact_in_the_way.h"

#include "config/display_text.h"
#include "platform/fs.h"

namespace sorvik {

bool artifactPathIsADirectory(std::string_view path) {
  auto st = statPath(path, /*follow_links=*/false);
  return st && st->kind == FileKind::Directory;
}

std::string artifactPathIsADirectoryText(std::string_view path, std::string_view noun) {
  std::string text;
  appendDisplayText(text, path);
  text += " is a directory, not ";
  text += noun;
  return text;
}

std::string artifactPathIsADirectoryNote(std::string_view then) {
  return "sorvik: note: move or remove it, then " + std::string(then);
}

}  // namespace sorvik
