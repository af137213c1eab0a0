// The lines a fixed-string search of a handle reports, as "path:line:text",
// for tests that compare whole answers through the C entries.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "sorvik/service.h"

namespace sorvik::testing {

// Every line in the order the cursor gives them (the empty pattern: every
// line); "rc=N" alone when the search did not answer 0.
inline std::vector<std::string> fixedStringLines(ServiceHandle* handle, const std::string& pattern) {
  SearchOptions options;
  std::memset(&options, 0, sizeof options);
  options.struct_size = sizeof options;
  options.pattern = pattern.c_str();
  options.pattern_len = pattern.size();
  options.flags = SORVIK_FIXED_STRING;
  ResultCursor* cursor = nullptr;
  const int code = serviceSearch(handle, &options, &cursor);
  if (code != 0) return {"rc=" + std::to_string(code)};
  std::vector<std::string> lines;
  ResultLine line;
  while (resultsNext(cursor, &line) == 1) {
    lines.push_back(std::string(reinterpret_cast<const char*>(line.path), line.path_len) + ":" +
                    std::to_string(line.line_number) + ":" +
                    std::string(reinterpret_cast<const char*>(line.line), line.line_len));
  }
  resultsFree(cursor);
  return lines;
}

}  // namespace sorvik::testing
