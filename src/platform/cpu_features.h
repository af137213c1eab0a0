// What the processor offers beyond the x86-64 base, for the kernels that
// choose their vector width at run time.
#pragma once

namespace sorvik {

// True when the processor runs AVX2 and the system saves its registers.
// Asked of the processor once; later calls return the remembered answer.
bool cpuHasAvx2();

// True when the processor runs SSSE3's byte shuffle (pshufb), which the
// x86-64 base lacks.
bool cpuHasSsse3();

// True when the processor counts set bits in one instruction (popcnt).
bool cpuHasPopcnt();

}  // namespace sorvik
