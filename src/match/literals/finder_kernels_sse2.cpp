// The finders on 16-byte SSE2 vectors, the x86-64 base: every such
// processor runs them.
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "match/literals/finder_kernels.h"

#if defined(__x86_64__)
#include <emmintrin.h>

namespace sorvik {
namespace {

#include "match/literals/finder_byte_test.inc"

// The same operations as ScalarOps on unaligned 16-byte loads, so p needs no alignment. The
// 64-byte forms stitch four 16-lane masks together, lane k of chunk c landing at bit 16c + k.
struct Sse2Ops {
  static __m128i equalBytes(const std::uint8_t* p, ByteTest test) {
    __m128i x = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8(static_cast<char>(test.fold)));
    // cmpeq sets a lane to all ones or all zeros, so the movemask in equal16 takes exactly one
    // result bit per byte.
    return _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(test.byte)));
  }
  static std::uint32_t equal16(const std::uint8_t* p, ByteTest test) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(equalBytes(p, test)));
  }
  static std::uint32_t both16(const std::uint8_t* p, ByteTest a, const std::uint8_t* q, ByteTest b) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(equalBytes(p, a), equalBytes(q, b))));
  }
  static std::uint64_t equal64(const std::uint8_t* p, ByteTest test) {
    // For example, a match at byte 37 comes from the third chunk, lane 5, and lands at bit 32 + 5.
    return std::uint64_t{equal16(p, test)} | std::uint64_t{equal16(p + 16, test)} << 16 |
           std::uint64_t{equal16(p + 32, test)} << 32 | std::uint64_t{equal16(p + 48, test)} << 48;
  }
  static std::uint64_t both64(const std::uint8_t* p, ByteTest a, const std::uint8_t* q, ByteTest b) {
    return std::uint64_t{both16(p, a, q, b)} | std::uint64_t{both16(p + 16, a, q + 16, b)} << 16 |
           std::uint64_t{both16(p + 32, a, q + 32, b)} << 32 | std::uint64_t{both16(p + 48, a, q + 48, b)} << 48;
  }

  struct Ranges {
    // Both arrays hold kMaxSkipRanges entries, so range_count must not exceed that.
    __m128i lo[kMaxSkipRanges];
    __m128i width[kMaxSkipRanges];
    int count;
  };
  static Ranges prepareRanges(const SkipAccelerator& accelerator) {
    Ranges r;
    r.count = accelerator.range_count;
    for (int i = 0; i < r.count; ++i) {
      const ByteRange range = accelerator.ranges[i];
      r.lo[i] = _mm_set1_epi8(static_cast<char>(range.lo));
      // Stores hi - lo rather than hi, because inRanges16 tests the offset from lo against this
      // width.
      r.width[i] = _mm_set1_epi8(static_cast<char>(range.hi - range.lo));
    }
    return r;
  }
  // lo <= x <= hi exactly when x - lo, wrapping, is at most hi - lo: one
  // subtract, one unsigned minimum and one compare per range.
  static std::uint32_t inRanges16(const std::uint8_t* p, const Ranges& r) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_setzero_si128();
    for (int i = 0; i < r.count; ++i) {
      __m128i offset = _mm_sub_epi8(x, r.lo[i]);
      // For the range 97..122 the width is 25: byte 99 gives offset 2, min(2, 25) is 2 and hits;
      // byte 48 wraps to offset 207, min(207, 25) is 25 and misses.
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_min_epu8(offset, r.width[i]), offset));
    }
    return static_cast<std::uint32_t>(_mm_movemask_epi8(hit));
  }
  static std::uint64_t inRanges64(const std::uint8_t* p, const Ranges& r) {
    return std::uint64_t{inRanges16(p, r)} | std::uint64_t{inRanges16(p + 16, r)} << 16 |
           std::uint64_t{inRanges16(p + 32, r)} << 32 | std::uint64_t{inRanges16(p + 48, r)} << 48;
  }
};

#include "match/literals/finder_algorithms.inc"

constexpr FinderKernels kSse2Kernels = Finders<Sse2Ops>::kernels();

}  // namespace

// Callers get a pointer rather than a reference because this build may not have the path.
const FinderKernels* sse2FinderKernels() { return &kSse2Kernels; }

}  // namespace sorvik

#else

namespace sorvik {
// Without x86-64 there are no SSE2 kernels, so callers must test for null.
const FinderKernels* sse2FinderKernels() { return nullptr; }
}  // namespace sorvik

#endif
