// The class-run engine on 32-byte AVX2 vectors, compiled for AVX2 here
// alone and run only when the processor has it (vector_path.h).
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "match/vector/class_run_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

// Everything below, and only that, may use AVX2 instructions; the standard
// headers above keep the base instruction set.
#pragma GCC push_options
#pragma GCC target("avx2")

namespace sorvik {
namespace {

__m128i load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
__m256i load32(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
__m256i broadcast16(const std::uint8_t* p) { return _mm256_broadcastsi128_si256(load16(p)); }
std::uint32_t mask32(__m256i v) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }

// Testers give 32 lanes at a time; the 16-byte test takes the low half.
template <class Lanes>
struct Tester {
  explicit Tester(const ClassRunProgram& program) : lanes(program) {}
  std::uint64_t mask64(const std::uint8_t* p) const {
    return std::uint64_t{mask32(lanes.members(load32(p)))} | std::uint64_t{mask32(lanes.members(load32(p + 32)))} << 32;
  }
  std::uint32_t mask16(const std::uint8_t* p) const {
    return mask32(lanes.members(_mm256_castsi128_si256(load16(p)))) & 0xFFFF;
  }
  Lanes lanes;
};

template <int N>
struct RangeLanes {
  explicit RangeLanes(const ClassRunProgram& program) {
    for (int k = 0; k < N; ++k) {
      lo[k] = broadcast16(program.class_vectors.data() + 16 * k);
      width[k] = _mm256_sub_epi8(broadcast16(program.class_vectors.data() + 64 + 16 * k), lo[k]);
    }
  }
  __m256i members(__m256i x) const {
    __m256i hit = _mm256_setzero_si256();
    for (int k = 0; k < N; ++k) {
      const __m256i offset = _mm256_sub_epi8(x, lo[k]);
      hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(_mm256_min_epu8(offset, width[k]), offset));
    }
    return hit;
  }
  __m256i lo[N > 0 ? N : 1]{};
  __m256i width[N > 0 ? N : 1]{};
};

// Three shuffles: the table of x's half by its low nibble (an index with
// bit 7 set gives 0, so each table answers only for its half), and the bit
// of x's high nibble.
struct NibbleLanes {
  explicit NibbleLanes(const ClassRunProgram& program)
      : low(broadcast16(program.class_vectors.data())),
        high(broadcast16(program.class_vectors.data() + 16)),
        bits(_mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1,
                              2, 4, 8, 16, 32, 64, -128)) {}
  __m256i members(__m256i x) const {
    const __m256i index = _mm256_and_si256(x, _mm256_set1_epi8(static_cast<char>(0x8F)));
    const __m256i row = _mm256_or_si256(_mm256_shuffle_epi8(low, index),
                                        _mm256_shuffle_epi8(high, _mm256_xor_si256(index, _mm256_set1_epi8(static_cast<char>(0x80)))));
    const __m256i top = _mm256_and_si256(_mm256_srli_epi16(x, 4), _mm256_set1_epi8(0x0F));
    const __m256i hit = _mm256_and_si256(row, _mm256_shuffle_epi8(bits, top));
    return _mm256_xor_si256(_mm256_cmpeq_epi8(hit, _mm256_setzero_si256()), _mm256_set1_epi8(-1));
  }
  __m256i low;
  __m256i high;
  __m256i bits;
};

struct Ops {
  template <int N>
  using RangeTester = Tester<RangeLanes<N>>;
  using NibbleTester = Tester<NibbleLanes>;
  static std::uint64_t high64(const std::uint8_t* p) {
    return std::uint64_t{mask32(load32(p))} | std::uint64_t{mask32(load32(p + 32))} << 32;
  }
  static std::uint32_t high16(const std::uint8_t* p) { return static_cast<std::uint32_t>(_mm_movemask_epi8(load16(p))); }
};

#include "match/vector/class_run_algorithms.inc"

}  // namespace

const ClassRunKernels* avx2ClassRunKernels() { return &kKernels; }

}  // namespace sorvik

#pragma GCC pop_options

#else

namespace sorvik {
const ClassRunKernels* avx2ClassRunKernels() { return nullptr; }
}  // namespace sorvik

#endif
