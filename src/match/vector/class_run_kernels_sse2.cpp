// The class-run engine on 16-byte SSE2 vectors. The x86-64 base has no byte
// shuffle, so the nibble form tests the byte set here.
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "match/vector/class_run_kernels.h"

#if defined(__x86_64__)
#include <emmintrin.h>

namespace sorvik {
namespace {

__m128i load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Holds N ranges: lo read from class_vectors at 16 * k, the upper bound at 64 + 16 * k, and width
// as upper bound minus lo.
template <int N>
struct RangeTesterSse2 {
  explicit RangeTesterSse2(const ClassRunProgram& program) {
    for (int k = 0; k < N; ++k) {
      lo[k] = load16(program.class_vectors.data() + 16 * k);
      width[k] = _mm_sub_epi8(load16(program.class_vectors.data() + 64 + 16 * k), lo[k]);
    }
  }
  std::uint32_t mask16(const std::uint8_t* p) const {
    const __m128i x = load16(p);
    __m128i hit = _mm_setzero_si128();
    for (int k = 0; k < N; ++k) {
      const __m128i offset = _mm_sub_epi8(x, lo[k]);
      // A byte is in a range when x - lo, wrapping, is at most width: lo 0x61 and width 0x19 take
      // 0x63 (offset 2) but reject 0x60, whose offset wraps to 0xFF.
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_min_epu8(offset, width[k]), offset));
    }
    return static_cast<std::uint32_t>(_mm_movemask_epi8(hit));
  }
  std::uint64_t mask64(const std::uint8_t* p) const {
    // Four 16-byte masks are shifted into place so bit k stands for byte k of the 64.
    return std::uint64_t{mask16(p)} | std::uint64_t{mask16(p + 16)} << 16 | std::uint64_t{mask16(p + 32)} << 32 |
           std::uint64_t{mask16(p + 48)} << 48;
  }
  __m128i lo[N > 0 ? N : 1]{};
  __m128i width[N > 0 ? N : 1]{};
};

// Serves the nibble form; each byte is looked up in the byte set, and mask16 sets bit k when p[k]
// is a member.
struct SetTesterSse2 {
  explicit SetTesterSse2(const ClassRunProgram& program) : set(program.byte_set) {}
  std::uint32_t mask16(const std::uint8_t* p) const {
    std::uint32_t mask = 0;
    for (int k = 0; k < 16; ++k) mask |= std::uint32_t{hasByte(set, p[k])} << k;
    return mask;
  }
  std::uint64_t mask64(const std::uint8_t* p) const {
    return std::uint64_t{mask16(p)} | std::uint64_t{mask16(p + 16)} << 16 | std::uint64_t{mask16(p + 32)} << 32 |
           std::uint64_t{mask16(p + 48)} << 48;
  }
  ByteSet set;
};

struct Ops {
  template <int N>
  using RangeTester = RangeTesterSse2<N>;
  using NibbleTester = SetTesterSse2;
  // Takes the top bit of each byte, set exactly for bytes 0x80 and above.
  static std::uint32_t high16(const std::uint8_t* p) { return static_cast<std::uint32_t>(_mm_movemask_epi8(load16(p))); }
  static std::uint64_t high64(const std::uint8_t* p) {
    return std::uint64_t{high16(p)} | std::uint64_t{high16(p + 16)} << 16 | std::uint64_t{high16(p + 32)} << 32 |
           std::uint64_t{high16(p + 48)} << 48;
  }
};

#include "match/vector/class_run_algorithms.inc"

}  // namespace

const ClassRunKernels* sse2ClassRunKernels() { return &kKernels; }

}  // namespace sorvik

#else

namespace sorvik {
// Null off x86-64, so classRunKernels falls back to the scalar table.
const ClassRunKernels* sse2ClassRunKernels() { return nullptr; }
}  // namespace sorvik

#endif
