// An ignore text built to be expensive: `count` rules of the form
// "**/**/.../**/*a*a...*a*b<N>" (40 "**/", 60 "*a", about 244 bytes each),
// each matching only a name with 60 'a' ending in "b<N>". Without `tail` the
// rules end "*z<N>*" instead: nothing about a path's ends or length rules
// them out, only a 'z' it lacks. Shared by the walk tests and benchmark.
#pragma once

#include <string>

namespace sorvik::testing {

inline std::string hostileIgnoreRules(int count, bool tail = true) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < 40; ++k) text += "**/";
    for (int k = 0; k < 60; ++k) text += "*a";
    text += tail ? "*b" + std::to_string(i) + "\n" : "*z" + std::to_string(i) + "*\n";
  }
  return text;
}

}  // namespace sorvik::testing
