// Summaries and traces carry elapsed milliseconds that vary from run to run;
// tests compare them with every such number masked.
#pragma once

#include <string>

namespace sorvik::testing {

// Every number before " ms" or right after a `ms":` key becomes T.
inline std::string maskTimes(const std::string& text) {
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i;
    while (end < text.size() && is_digit(text[end])) ++end;
    if (end == i) {
      out += text[i++];
      continue;
    }
    const bool before_ms = text.compare(end, 3, " ms") == 0;
    const bool after_key = out.size() >= 4 && out.compare(out.size() - 4, 4, "ms\":") == 0;
    out += before_ms || after_key ? std::string("T") : text.substr(i, end - i);
    i = end;
  }
  return out;
}

}  // namespace sorvik::testing
