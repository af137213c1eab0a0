// Where the project and its state directory are, and which roots a verb
// walks when its command line names none. Answers that depend only on the
// environment and the current directory are cached for the process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace sorvik {

struct ClimbLimit {
  std::uint64_t levels = 0;
  bool has_edge = false;
};

// Whether the file at `path` holds `text`, trailing '\n' bytes dropped.
bool fileHoldsText(std::string_view path, std::string_view text);
std::uint64_t countPathComponents(std::string_view s);
ClimbLimit stateDirClimbLimit();
// ".voka", "../.voka", ...: the climb's answer, relative to the current directory.
std::string findStateDir();
// VOKA_DIR without trailing separators when that leaves something, else the climb.
std::string stateDirInEffect();
// "." when the climb answers ".voka", else the climb's "../" prefix.
std::string projectRoot();
// The corpus roots when the command line names none: VOKA_ROOTS, the
// charter's roots, then the project root.
Result<std::vector<std::string>> resolveCorpusRoots();
// A path relative to the current directory, made relative to the project
// root; nothing when it does not fit 4,096 bytes.
std::optional<std::string> projectRelativeCwd(std::string_view path);
bool treeRootMatches();
// Only the index verb calls this, after making the project root current.
void resetStateDirCaches();

}  // namespace sorvik
