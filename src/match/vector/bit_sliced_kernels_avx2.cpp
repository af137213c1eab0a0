// Bit-sliced class evaluation of whole blocks on 32-byte AVX2 vectors,
// compiled for AVX2 here alone and run only when the processor has it
// (vector_path.h). A single chunk is half a vector; it goes the SSE2 way.
#include <cstdint>

#include "match/vector/bit_sliced_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

// Everything below, and only that, may use AVX2 instructions; the standard
// headers above keep the base instruction set.
#pragma GCC push_options
#pragma GCC target("avx2")

namespace sorvik {

const BitSlicedKernels* sse2BitSlicedKernels();

namespace {

#include "match/vector/bit_sliced_classes.inc"

struct Avx2Ops {
  using V = __m256i;
  static constexpr unsigned kWords = 4;
  static V load(const std::uint64_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
  static void store(std::uint64_t* p, V v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }
  static V bitAnd(V a, V b) { return _mm256_and_si256(a, b); }
  static V bitOr(V a, V b) { return _mm256_or_si256(a, b); }
  static V bitNot(V a) { return _mm256_xor_si256(a, ones()); }
  static V zero() { return _mm256_setzero_si256(); }
  static V ones() { return _mm256_set1_epi32(-1); }
  static constexpr unsigned kLoadBytes = 32;
  static V loadBytes(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static std::uint32_t topBits(V v) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }
  static V doubled(V v) { return _mm256_add_epi8(v, v); }
};

}  // namespace

const BitSlicedKernels* avx2BitSlicedKernels() {
  static const BitSlicedKernels kernels{
      evaluateClasses<Avx2Ops, kBlockWords, transposeByTopBits<Avx2Ops, kBlockWords>>,
      sse2BitSlicedKernels()->evaluate_chunk};
  return &kernels;
}

}  // namespace sorvik

#pragma GCC pop_options

#else

namespace sorvik {
const BitSlicedKernels* avx2BitSlicedKernels() { return nullptr; }
}  // namespace sorvik

#endif
