// The finders on 32-byte AVX2 vectors, compiled for AVX2 here alone and run
// only when the processor has it (vector_path.h).
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "match/finder_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

// Everything below, and only that, may use AVX2 instructions; the standard
// headers above keep the base instruction set.
#pragma GCC push_options
#pragma GCC target("avx2")

namespace sorvik {
namespace {

// These are the vector operations that the shared algorithms in finder_algorithms.inc are
// instantiated with through Finders<Avx2Ops>.
struct Avx2Ops {
  static std::uint32_t equal32(const std::uint8_t* p, std::uint8_t fold, std::uint8_t byte) {
    // OR-ing `fold` into every byte before the compare lets one test match several bytes; for
    // example, fold 0x20 with a lowercase `byte` matches both ASCII cases. The load is unaligned
    // and reads 32 bytes at p.
    __m256i x = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                                _mm256_set1_epi8(static_cast<char>(fold)));
    // Bit i of the result is set when p[i], after folding, equals `byte`.
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(byte)))));
  }
  static std::uint64_t equal64(const std::uint8_t* p, std::uint8_t fold, std::uint8_t byte) {
    // Bits 0..31 come from p[0..31] and bits 32..63 from p[32..63].
    return std::uint64_t{equal32(p, fold, byte)} | std::uint64_t{equal32(p + 32, fold, byte)} << 32;
  }
  static std::uint32_t equal16(const std::uint8_t* p, std::uint8_t fold, std::uint8_t byte) {
    // This is the 16-byte form, with bit i for p[i] in the low 16 bits.
    __m128i x = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8(static_cast<char>(fold)));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(byte)))));
  }

  struct Ranges {
    __m256i lo[kMaxSkipRanges];
    __m256i hi[kMaxSkipRanges];
    int count;
  };
  static Ranges prepareRanges(const SkipAccelerator& accelerator) {
    // The empty braces zero the entries past `count`; the loops never read them.
    Ranges r{};
    r.count = accelerator.range_count;
    for (int i = 0; i < r.count; ++i) {
      r.lo[i] = _mm256_set1_epi8(static_cast<char>(accelerator.ranges[i].lo));
      r.hi[i] = _mm256_set1_epi8(static_cast<char>(accelerator.ranges[i].hi));
    }
    return r;
  }
  // lo <= x <= hi, unsigned: max(x, lo) == x and min(x, hi) == x.
  static std::uint32_t inRanges32(const std::uint8_t* p, const Ranges& r) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i hit = _mm256_setzero_si256();
    for (int i = 0; i < r.count; ++i) {
      // max(x, lo) equals x only when x >= lo; for example, x = 0x41 and lo = 0x30 give 0x41, a
      // match. The min test below gives x <= hi in the same way.
      __m256i above = _mm256_cmpeq_epi8(_mm256_max_epu8(x, r.lo[i]), x);
      __m256i below = _mm256_cmpeq_epi8(_mm256_min_epu8(x, r.hi[i]), x);
      hit = _mm256_or_si256(hit, _mm256_and_si256(above, below));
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
      // The low 128 bits of the broadcast bounds already hold the same byte in every lane, so the
      // 32-byte preparation serves the 16-byte form too.
      __m128i lo = _mm256_castsi256_si128(r.lo[i]), hi = _mm256_castsi256_si128(r.hi[i]);
      __m128i above = _mm_cmpeq_epi8(_mm_max_epu8(x, lo), x);
      __m128i below = _mm_cmpeq_epi8(_mm_min_epu8(x, hi), x);
      hit = _mm_or_si128(hit, _mm_and_si128(above, below));
    }
    return static_cast<std::uint32_t>(_mm_movemask_epi8(hit));
  }
};

#include "match/finder_algorithms.inc"

// The table of function pointers is built at compile time and lives for the whole program.
constexpr FinderKernels kAvx2Kernels = Finders<Avx2Ops>::kernels();

}  // namespace

const FinderKernels* avx2FinderKernels() { return &kAvx2Kernels; }

}  // namespace sorvik

#pragma GCC pop_options

#else

namespace sorvik {
// Off x86-64 a null pointer reports that this path is absent.
const FinderKernels* avx2FinderKernels() { return nullptr; }
}  // namespace sorvik

#endif
