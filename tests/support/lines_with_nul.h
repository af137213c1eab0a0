// A text file gone binary: short numbered lines with a NUL far into it.
#pragma once

#include <cstddef>
#include <string>

namespace sorvik::testing {

// Short lines "line N" up to `length` bytes, "match N" every tenth, with
// a NUL at `nul`.
inline std::string linesWithNul(std::size_t length, std::size_t nul) {
  std::string text;
  for (std::size_t i = 1; text.size() < length; ++i) text += (i % 10 == 0 ? "match " : "line ") + std::to_string(i) + "\n";
  text.resize(length);
  text[nul] = '\0';
  return text;
}

}  // namespace sorvik::testing
