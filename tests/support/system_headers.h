// The system's C headers as real text: every regular *.h under
// /usr/include, in byte order of its path. Tests take a few megabytes of
// them; the benchmarks take them all.
#pragma once

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.h"

namespace sorvik::testing {

inline std::vector<std::string> systemHeaderPaths() {
  std::vector<std::string> paths;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator("/usr/include", ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file(ec) && !it->is_symlink(ec) && it->path().extension() == ".h")
      paths.push_back(it->path().string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The headers' texts in that order until `cap` bytes are read (the last
// file whole).
inline std::vector<std::string> systemHeaderFiles(std::size_t cap) {
  std::vector<std::string> files;
  std::size_t total = 0;
  for (const std::string& path : systemHeaderPaths()) {
    auto bytes = readWholeFile(path);
    if (!bytes) continue;
    total += bytes->size();
    files.push_back(std::move(*bytes));
    if (total >= cap) break;
  }
  return files;
}

}  // namespace sorvik::testing
