// Small full DFAs written out as plain tables, over four byte classes:
// 'a', 'b', '\n' and every other byte.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "regex/dfa/full_dfa.h"

namespace sorvik {

enum TestClass : std::uint32_t { kOther = 0, kA = 1, kB = 2, kNewlineClass = 3, kTestClasses = 4 };

inline ByteClassMap testClasses() {
  ByteClassMap map;
  map.count = kTestClasses;
  for (unsigned b = 0; b < 256; ++b) map.class_of[b] = kOther;
  map.class_of['a'] = kA;
  map.class_of['b'] = kB;
  map.class_of['\n'] = kNewlineClass;
  for (unsigned b = 0; b < 256; ++b) map.representative[map.class_of[b]] = static_cast<std::uint8_t>(b);
  return map;
}

// `next` and `at_end` hold kTestClasses plain ids per state; an empty
// `at_end` repeats `next`.
inline FullDfa testDfa(std::vector<std::uint32_t> next, std::vector<std::uint32_t> at_end,
                       std::vector<std::uint8_t> accepting, std::uint32_t start = 0, bool empty_line = false) {
  DfaTables tables;
  tables.next = std::move(next);
  tables.next_at_end = at_end.empty() ? tables.next : std::move(at_end);
  tables.accepting = std::move(accepting);
  FullDfaOptions options;
  options.start = start;
  options.word_start = start;
  options.no_accelerator = 1;
  options.empty_line_matches = empty_line;
  static const std::array<std::uint16_t, 256> kFlat{};
  Result<FullDfa> dfa = assembleFullDfa(testClasses(), tables, options, kFlat);
  EXPECT_TRUE(dfa);
  return dfa ? std::move(*dfa) : FullDfa{};
}

// 'a' steps from state s to s + 1 up to the accepting, absorbing last
// state; any other byte goes back to 0.
inline FullDfa chainDfa(std::uint32_t states) {
  std::vector<std::uint32_t> next;
  std::vector<std::uint8_t> accepting(states, 0);
  accepting[states - 1] = 1;
  for (std::uint32_t s = 0; s < states; ++s) {
    const bool last = s + 1 == states;
    next.insert(next.end(), {last ? s : 0, last ? s : s + 1, last ? s : 0, last ? s : 0});
  }
  return testDfa(next, {}, accepting);
}

}  // namespace sorvik
