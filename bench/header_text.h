// The benchmarks' real text: the system's C headers concatenated (every
// regular *.h under /usr/include in byte order of its path), cut at a cap;
// or the file SORVIK_HEADERS_FILE names, a concatenation the bench scripts
// write so that the tools beside them read the very same bytes.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.h"

namespace sorvik {

inline std::string concatenatedHeaders(std::size_t cap) {
  if (const char* file = std::getenv("SORVIK_HEADERS_FILE")) {
    auto text = readWholeFile(file);
    return text ? *text : std::string();
  }
  std::vector<std::string> paths;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator("/usr/include", ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file(ec) && !it->is_symlink(ec) && it->path().extension() == ".h")
      paths.push_back(it->path().string());
  }
  std::sort(paths.begin(), paths.end());
  std::string text;
  for (const std::string& path : paths) {
    auto bytes = readWholeFile(path);
    if (bytes) text += *bytes;
    if (text.size() >= cap) break;
  }
  text.resize(std::min(text.size(), cap));
  return text;
}

}  // namespace sorvik
