// Randomized and corpus-wide tests run a few seconds' worth of cases by
// default, so the whole suite stays quick on a small busy machine;
// SORVIK_LONG_TESTS=1 runs their long form.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string_view>

namespace sorvik::testing {

inline bool longTests() {
  const char* value = std::getenv("SORVIK_LONG_TESTS");
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

// The number of cases to run: `quick` by default, `full` in the long run.
inline std::size_t caseCount(std::size_t quick, std::size_t full) { return longTests() ? full : quick; }

}  // namespace sorvik::testing
