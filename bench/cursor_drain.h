// Reading a search's result cursor to the end, as the timing benches do.
#pragma once

#include <cstddef>
#include <fstream>

#include "sorvik/service.h"

// Reads every line of the cursor; writes them in grep's form
// (path:N:line, '-' for context) when `out` is given.
inline std::size_t drainResultLines(ResultCursor* cursor, std::ofstream* out) {
  ResultLine lines[256];
  std::size_t got = 0;
  std::size_t total = 0;
  while (resultsNextBatch(cursor, lines, 256, &got) == 1) {
    total += got;
    if (out == nullptr) continue;
    for (std::size_t i = 0; i < got; ++i) {
      const ResultLine& line = lines[i];
      const char mark = line.is_context ? '-' : ':';
      out->write(reinterpret_cast<const char*>(line.path), static_cast<std::streamsize>(line.path_len));
      *out << mark << line.line_number << mark;
      out->write(reinterpret_cast<const char*>(line.line), static_cast<std::streamsize>(line.line_len));
      *out << '\n';
    }
  }
  return total;
}
