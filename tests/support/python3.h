// The python3 found at configure time, for the tests that run the source
// tree's scripts or ask Python for a reference answer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/run_sorvik.h"
#include "support/temp_dir.h"

namespace sorvik::testing {

inline bool havePython3() { return !std::string(SORVIK_PYTHON3).empty(); }

// The path of a script in the source tree's scripts/ folder.
inline std::string sourceScript(std::string_view name) {
  return std::string(SORVIK_SOURCE_DIR) + "/scripts/" + std::string(name);
}

// Runs python3 with `args`; `scratch` serves as HOME.
inline RunResult runPython3(const std::vector<std::string>& args, const TempDir& scratch) {
  RunOptions options;
  options.home = scratch.path();
  return runProgram(SORVIK_PYTHON3, args, options);
}

}  // namespace sorvik::testing
