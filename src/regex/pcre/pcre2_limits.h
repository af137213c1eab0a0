// The limits a PCRE2 pattern runs under, as the compiled pattern carries
// them: each value with a flag saying it was configured. Unset limits take
// the matcher's defaults when a scratch is built.
#pragma once

#include <cstdint>

namespace sorvik {

struct Pcre2Limits {
  std::uint64_t match_limit = 0;
  std::uint8_t match_limit_set = 0;
  std::uint64_t heap_limit_bytes = 0;
  std::uint8_t heap_limit_set = 0;
  std::uint32_t depth_limit = 0;
  std::uint8_t depth_limit_set = 0;
};

}  // namespace sorvik
