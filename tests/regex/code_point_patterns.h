// Pattern texts the code-point DFA tests share.
#pragma once

#include <cstdio>
#include <string>

namespace sorvik {

// \x{100}|\x{101}|... : `count` alternatives, each a class of its own.
inline std::string distinctClassAlternatives(unsigned count) {
  std::string pattern;
  for (unsigned i = 0; i < count; ++i) {
    char escape[16];
    std::snprintf(escape, sizeof escape, "\\x{%x}", 0x100 + i);
    pattern += (i ? "|" : "") + std::string(escape);
  }
  return pattern;
}

}  // namespace sorvik
