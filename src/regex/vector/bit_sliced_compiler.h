// The bit-sliced compiler: a parsed pattern of byte classes becomes a
// BitSlicedProgram, or a status that says why it cannot. Nothing fails:
// a pattern out of reach is only left out.
#pragma once

#include <cstdint>

#include "regex/syntax/byte_set.h"
#include "regex/syntax/regex_node.h"
#include "regex/vector/bit_sliced_program.h"

namespace sorvik {

struct BitSlicedOptions {
  bool line_window = false;  // classes may hold '\n' (the pattern sees whole windows)
  bool unicode = false;      // word looks would need Unicode word characters
};

// The program with status Built and `present` set, or the first reason it
// cannot be built (the other fields are then unspecified).
BitSlicedProgram compileBitSliced(const RegexNode* root, const BitSlicedOptions& options);

// The class item of a byte set, or none (false) when the set has more than
// four runs and its circuit needs more than kMaxCompiledGates gates.
bool classItemOf(const ByteSet& set, ClassItem& item);

// The estimated circuit size of a built program, the figure the cost model
// prices; above 4096 the compiler refuses the program.
std::uint64_t bitSlicedSize(const BitSlicedProgram& program);

}  // namespace sorvik
