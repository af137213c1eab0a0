// Whether a bit-sliced program matches anywhere in a buffer. The buffer is
// read 128 positions at a time; the answer does not depend on that, nor
// on the vector path. No allocation, no failure, nothing read past the
// buffer's end.
#pragma once

#include <cstdint>
#include <span>

#include "match/vector/vector_path.h"
#include "regex/vector/bit_sliced_program.h"

namespace sorvik {

// The program must be one the compiler built (within its bounds).
bool bitSlicedMatch(const BitSlicedProgram& program, std::span<const std::uint8_t> haystack);

// The same on a chosen path; run only a path that vectorPathRuns() accepts.
bool bitSlicedMatchOnPath(VectorPath path, const BitSlicedProgram& program, std::span<const std::uint8_t> haystack);

}  // namespace sorvik
