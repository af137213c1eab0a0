// The finders on 32-byte AVX2 vectors, compiled for AVX2 here alone and run
// only when the processor has it (vector_path.h).
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "match/literals/finder_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

// Everything below, and only that, may use AVX2 instructions; the standard
// headers above keep the base instruction set.
#pragma GCC push_options
#pragma GCC target("avx2")

namespace sorvik {
namespace {

#include "match/literals/finder_byte_test.inc"

// This is the operation set that finder_algorithms.inc is instantiated with on the AVX2 path. A
// ByteTest pairs a fold byte OR-ed into each input byte with the byte it must then equal.
struct Avx2Ops {
  // This returns the full lane mask (0xFF where equal) rather than bits, so that both64 can AND
  // two tests before taking the movemask.
  static __m256i equalBytes32(const std::uint8_t* p, ByteTest test) {
    __m256i x = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                                _mm256_set1_epi8(static_cast<char>(test.fold)));
    return _mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(test.byte)));
  }
  static __m128i equalBytes16(const std::uint8_t* p, ByteTest test) {
    __m128i x = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8(static_cast<char>(test.fold)));
    return _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(test.byte)));
  }
  static std::uint32_t mask32(__m256i v) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }
  static std::uint64_t equal64(const std::uint8_t* p, ByteTest test) {
    return std::uint64_t{mask32(equalBytes32(p, test))} | std::uint64_t{mask32(equalBytes32(p + 32, test))} << 32;
  }
  // Bit k is set when p[k] passes test a and q[k] passes test b, which tests two positions in a
  // single mask.
  static std::uint64_t both64(const std::uint8_t* p, ByteTest a, const std::uint8_t* q, ByteTest b) {
    return std::uint64_t{mask32(_mm256_and_si256(equalBytes32(p, a), equalBytes32(q, b)))} |
           std::uint64_t{mask32(_mm256_and_si256(equalBytes32(p + 32, a), equalBytes32(q + 32, b)))} << 32;
  }
  static std::uint32_t equal16(const std::uint8_t* p, ByteTest test) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(equalBytes16(p, test)));
  }
  static std::uint32_t both16(const std::uint8_t* p, ByteTest a, const std::uint8_t* q, ByteTest b) {
    // This is the 16-byte form of both64 for shorter stretches.
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(equalBytes16(p, a), equalBytes16(q, b))));
  }

  struct Ranges {
    __m256i lo[kMaxSkipRanges];
    __m256i width[kMaxSkipRanges];
    int count;
  };
  static Ranges prepareRanges(const SkipAccelerator& accelerator) {
    // The slots past `count` are left unset; the loops read only the first `count` of them.
    Ranges r;
    r.count = accelerator.range_count;
    for (int i = 0; i < r.count; ++i) {
      const ByteRange range = accelerator.ranges[i];
      r.lo[i] = _mm256_set1_epi8(static_cast<char>(range.lo));
      // The width is hi - lo, computed in 8 bits.
      r.width[i] = _mm256_set1_epi8(static_cast<char>(range.hi - range.lo));
    }
    return r;
  }
  // lo <= x <= hi exactly when x - lo, wrapping, is at most hi - lo: one
  // subtract, one unsigned minimum and one compare per range.
  static std::uint32_t inRanges32(const std::uint8_t* p, const Ranges& r) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i hit = _mm256_setzero_si256();
    for (int i = 0; i < r.count; ++i) {
      __m256i offset = _mm256_sub_epi8(x, r.lo[i]);
      // Example with the range '0'..'9' (0x30..0x39, width 9): x = 0x35 gives offset 5, min(5, 9)
      // = 5, equal, so a hit. x = 0x2F wraps to offset 0xFF, min(0xFF, 9) = 9, not equal, so a
      // miss.
      hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(_mm256_min_epu8(offset, r.width[i]), offset));
    }
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(hit));
  }
  static std::uint64_t inRanges64(const std::uint8_t* p, const Ranges& r) {
    return std::uint64_t{inRanges32(p, r)} | std::uint64_t{inRanges32(p + 32, r)} << 32;
  }
  static std::uint32_t inRanges16(const std::uint8_t* p, const Ranges& r) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_setzero_si128();
    for (int i = 0; i < r.count; ++i) {
      // The low 128 bits of each broadcast lo and width vector serve as the 16-byte constants.
      __m128i offset = _mm_sub_epi8(x, _mm256_castsi256_si128(r.lo[i]));
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm256_castsi256_si128(r.width[i])), offset));
    }
    return static_cast<std::uint32_t>(_mm_movemask_epi8(hit));
  }
};

#include "match/literals/finder_algorithms.inc"

// The AVX2 finders form one constant table built at compile time.
constexpr FinderKernels kAvx2Kernels = Finders<Avx2Ops>::kernels();

}  // namespace

const FinderKernels* avx2FinderKernels() { return &kAvx2Kernels; }

}  // namespace sorvik

#pragma GCC pop_options

#else

namespace sorvik {
// Off x86-64 a null pointer makes finderKernels fall back to the scalar kernels.
const FinderKernels* avx2FinderKernels() { return nullptr; }
}  // namespace sorvik

#endif
