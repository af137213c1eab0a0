// The finders on 16-byte SSE2 vectors, the x86-64 base: every such
// processor runs them.
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "match/finder_kernels.h"

#if defined(__x86_64__)
#include <emmintrin.h>

namespace sorvik {
namespace {

// This is the operation set that finder_algorithms.inc is instantiated with on the SSE2 path. It
// has no 32-byte forms, only 16- and 64-byte ones.
struct Sse2Ops {
  static std::uint32_t equal16(const std::uint8_t* p, std::uint8_t fold, std::uint8_t byte) {
    // The fold byte is OR-ed into every byte before the equality test, and the 16-byte load at p
    // may be unaligned.
    __m128i x = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8(static_cast<char>(fold)));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(byte)))));
  }
  static std::uint64_t equal64(const std::uint8_t* p, std::uint8_t fold, std::uint8_t byte) {
    // Four 16-byte tests make one 64-bit mask: the bits of p[16·k..16·k+15] are shifted to 16·k,
    // so bit j stands for p[j].
    return std::uint64_t{equal16(p, fold, byte)} | std::uint64_t{equal16(p + 16, fold, byte)} << 16 |
           std::uint64_t{equal16(p + 32, fold, byte)} << 32 | std::uint64_t{equal16(p + 48, fold, byte)} << 48;
  }

  struct Ranges {
    __m128i lo[kMaxSkipRanges];
    __m128i hi[kMaxSkipRanges];
    int count;
  };
  static Ranges prepareRanges(const SkipAccelerator& accelerator) {
    // Zero-initialising leaves the unused range slots defined.
    Ranges r{};
    r.count = accelerator.range_count;
    for (int i = 0; i < r.count; ++i) {
      r.lo[i] = _mm_set1_epi8(static_cast<char>(accelerator.ranges[i].lo));
      r.hi[i] = _mm_set1_epi8(static_cast<char>(accelerator.ranges[i].hi));
    }
    return r;
  }
  // lo <= x <= hi, unsigned: max(x, lo) == x and min(x, hi) == x.
  static std::uint32_t inRanges16(const std::uint8_t* p, const Ranges& r) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_setzero_si128();
    for (int i = 0; i < r.count; ++i) {
      // Unsigned max(x, lo) == x means x >= lo, and min(x, hi) == x means x <= hi; ANDing the two
      // gives lo <= x <= hi, and ORing across ranges gives membership in any of them.
      __m128i above = _mm_cmpeq_epi8(_mm_max_epu8(x, r.lo[i]), x);
      __m128i below = _mm_cmpeq_epi8(_mm_min_epu8(x, r.hi[i]), x);
      hit = _mm_or_si128(hit, _mm_and_si128(above, below));
    }
    return static_cast<std::uint32_t>(_mm_movemask_epi8(hit));
  }
  static std::uint64_t inRanges64(const std::uint8_t* p, const Ranges& r) {
    // The masks are laid out like those of equal64: bit j stands for p[j] across 64 bytes.
    return std::uint64_t{inRanges16(p, r)} | std::uint64_t{inRanges16(p + 16, r)} << 16 |
           std::uint64_t{inRanges16(p + 32, r)} << 32 | std::uint64_t{inRanges16(p + 48, r)} << 48;
  }
};

#include "match/finder_algorithms.inc"

// All the SSE2 finders are gathered into one constant table at compile time.
constexpr FinderKernels kSse2Kernels = Finders<Sse2Ops>::kernels();

}  // namespace

const FinderKernels* sse2FinderKernels() { return &kSse2Kernels; }

}  // namespace sorvik

#else

namespace sorvik {
// Off x86-64 a null pointer makes the caller fall back to another path.
const FinderKernels* sse2FinderKernels() { return nullptr; }
}  // namespace sorvik

#endif
