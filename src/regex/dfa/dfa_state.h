// What every DFA builder of the compiler shares: the id that names no state
// and the answer of interning a state set.
#pragma once

#include <cstdint>

namespace sorvik {

inline constexpr std::uint32_t kNoDfaState = 0xFFFFFFFF;

struct InternedState {
  std::uint32_t id = 0;
  bool is_new = false;  // made by this call
};

}  // namespace sorvik
