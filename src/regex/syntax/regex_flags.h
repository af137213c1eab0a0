// The option record of one own-engine compile: twelve one-byte switches,
// each 0 or 1, filled by the pattern compiler and read by the parser and
// the compile steps after it. Bytes 8 to 11 are the compiler's alone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sorvik {

struct RegexFlags {
  std::uint8_t ignore_case = 0;  // byte 0: the whole tree is case-folded
  // Bytes 1 and 2, the two line switches. The parser reads them as one:
  // either set and the pattern sees a whole buffer rather than one line
  // (\A, \z, \Z, the dot and negated classes).
  std::uint8_t multi_line = 0;    // byte 1
  std::uint8_t line_window = 0;   // byte 2
  std::uint8_t dot_all = 0;       // byte 3: initial `s` flag
  std::uint8_t unicode = 0;       // byte 4: initial `u` flag, and the mode of the fold pass
  std::uint8_t word = 0;          // byte 5: wrap the tree in word-edge looks
  std::uint8_t strip_cr = 0;      // byte 6: remove U+000D from every class
  std::uint8_t extended = 0;      // byte 7: initial `x` flag
  std::uint8_t compiler[4] = {};  // bytes 8..11: never read by the parser

  bool wholeBuffer() const { return multi_line != 0 || line_window != 0; }
};
static_assert(sizeof(RegexFlags) == 12);
static_assert(offsetof(RegexFlags, extended) == 7);

}  // namespace sorvik
