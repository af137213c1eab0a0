// Runs a byte DFA of the code-point DFA builder over one line the way the
// full-DFA scan reads it: the last byte through the end table, so `$`
// holds only there; the line matches when any state entered accepts.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "regex/dfa/byte_level_dfa.h"

namespace sorvik {

inline bool byteDfaMatches(const ByteDfa& dfa, std::string_view line) {
  if (line.empty()) return dfa.empty_match != 0;
  std::uint32_t state = dfa.start_state;
  if (dfa.accepting[state]) return true;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(line[i]);
    state = i + 1 == line.size() ? dfa.nextAtEndOf(state, byte) : dfa.nextOf(state, byte);
    if (state == kNoDfaState) {
      ADD_FAILURE() << "a row never filled was read at byte " << i;
      return false;
    }
    if (dfa.accepting[state]) return true;
    if (state == dfa.dead_state) return false;
  }
  return false;
}

}  // namespace sorvik
