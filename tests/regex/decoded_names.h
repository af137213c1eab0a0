// The stored character names decoded straight from the front-coded stream,
// without the lookup code, for tests to check that code against.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regex/unicode/unicode_data.h"

namespace sorvik::testing {

inline std::vector<std::string> decodeAllNames() {
  std::vector<std::string> names;
  for (std::size_t b = 0; b < kCharacterNameBlockCount; ++b) {
    std::size_t pos = kCharacterNameBlocks[b];
    std::size_t end =
        b + 1 < kCharacterNameBlockCount ? kCharacterNameBlocks[b + 1] : kCharacterNameStreamSize;
    std::string name;
    for (bool first = true; pos < end; first = false) {
      std::size_t shared = first ? 0 : static_cast<std::uint8_t>(kCharacterNameStream[pos++]) - 32;
      std::size_t rest = static_cast<std::uint8_t>(kCharacterNameStream[pos++]) - 32;
      name = name.substr(0, shared) + std::string(kCharacterNameStream + pos, rest);
      pos += rest;
      names.push_back(name);
    }
    EXPECT_EQ(pos, end) << b;
  }
  return names;
}

}  // namespace sorvik::testing
