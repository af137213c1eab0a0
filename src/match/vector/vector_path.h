// The vector widths the byte kernels come in. Every path gives the same
// answers; the widest one the processor runs is chosen once, at first use.
#pragma once

#include <cstdint>

namespace sorvik {

enum class VectorPath : std::uint8_t { Scalar, Sse2, Avx2 };

// Avx2 when the processor runs it, else Sse2 (the x86-64 base), else Scalar.
VectorPath bestVectorPath();
// Whether this processor runs the path's instructions.
bool vectorPathRuns(VectorPath path);

}  // namespace sorvik
