// A text's lines, without their line feeds, in byte order: for comparing
// outputs whose files may come in any order.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace sorvik::testing {

inline std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace sorvik::testing
