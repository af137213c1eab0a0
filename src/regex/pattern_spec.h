// One pattern to compile and its options, as the verbs, the matching filter
// and the search service ask for it.
#pragma once

#include <cstdint>
#include <string_view>

namespace sorvik {

// Only bit 0 of each switch is read.
struct PatternSpec {
  std::string_view text;          // not owned; must outlive the compiled pattern
  const void* opaque = nullptr;   // carried into the compiled pattern untouched
  std::uint8_t mark = 0;          // likewise
  std::uint8_t fixed_string = 0;  // -F: the text is a plain string
  std::uint8_t ignore_case = 0;   // -i
  std::uint8_t unicode = 0;
  std::uint8_t word = 0;          // matches must be word-bounded
  std::uint8_t use_pcre2 = 0;     // a non-fixed pattern goes to PCRE2
};

}  // namespace sorvik
