// Bit-sliced class evaluation on 16-byte SSE2 vectors, the x86-64 base:
// every such processor runs it.
#include <cstdint>

#include "match/vector/bit_sliced_kernels.h"

#if defined(__x86_64__)
#include <emmintrin.h>

namespace sorvik {
namespace {

#include "match/vector/bit_sliced_classes.inc"

// Operations for the shared evaluateClasses and transposeByTopBits templates on 128-bit vectors;
// kWords 2 means one vector holds two 64-bit words, and load and store need 16-byte aligned word
// pointers.
struct Sse2Ops {
  using V = __m128i;
  static constexpr unsigned kWords = 2;
  static V load(const std::uint64_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
  static void store(std::uint64_t* p, V v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
  static V bitAnd(V a, V b) { return _mm_and_si128(a, b); }
  static V bitOr(V a, V b) { return _mm_or_si128(a, b); }
  // SSE2 has no bitwise NOT, so it XORs with all ones.
  static V bitNot(V a) { return _mm_xor_si128(a, ones()); }
  static V zero() { return _mm_setzero_si128(); }
  static V ones() { return _mm_set1_epi32(-1); }
  static constexpr unsigned kLoadBytes = 16;
  static V loadBytes(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static std::uint16_t topBits(V v) { return static_cast<std::uint16_t>(_mm_movemask_epi8(v)); }
  // Adding each byte to itself shifts it left by one with no carry into the next byte, bringing
  // its next bit to the top bit that topBits reads.
  static V doubled(V v) { return _mm_add_epi8(v, v); }
};

constexpr BitSlicedKernels kSse2Kernels{
    evaluateClasses<Sse2Ops, kBlockWords, transposeByTopBits<Sse2Ops, kBlockWords>>,
    evaluateClasses<Sse2Ops, kChunkWords, transposeByTopBits<Sse2Ops, kChunkWords>>};

}  // namespace

const BitSlicedKernels* sse2BitSlicedKernels() { return &kSse2Kernels; }

}  // namespace sorvik

#else

namespace sorvik {
const BitSlicedKernels* sse2BitSlicedKernels() { return nullptr; }
}  // namespace sorvik

#endif
