#include "shell/state_dir.h"

#include "platform/environment.h"
#include "platform/fs.h"

namespace sorvik {

// Interim answers for the state directory: VOKA_DIR, else ".voka" here.

std::string stateDirInEffect() {
  if (auto dir = getEnv("VOKA_DIR")) {
    std::string_view value = *dir;
    while (!value.empty() && (value.back() == '/' || value.back() == '\\')) value.remove_suffix(1);
    if (!value.empty()) return std::string(value);
  }
  return findStateDir();
}

std::string findStateDir() { return ".voka"; }

std::string projectRoot() { return "."; }

}  // namespace sorvik
