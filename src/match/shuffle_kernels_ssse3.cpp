// The shuffle scans on 16-byte vectors with pshufb, compiled for SSSE3
// here alone and run only when the processor has it.
#include <cstdint>
#include <span>

#include "match/shuffle_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

// Everything below, and only that, may use SSSE3 instructions.
#pragma GCC push_options
#pragma GCC target("ssse3")

namespace sorvik {
namespace {

#include "match/shuffle_kernels_sse.inc"

// Rows r[0..n) composed into one function: first r[0], then r[1], ...
// Pairs, then pairs of pairs, so the shuffles of a level are independent.
template <int N>
__m128i composeRows(__m128i* r) {
  for (int width = N; width > 1; width /= 2)
    for (int k = 0; k < width / 2; ++k) r[k] = _mm_shuffle_epi8(r[2 * k + 1], r[2 * k]);
  return r[0];
}

bool ssse3DfaScan(const ShuffleDfa& dfa, std::span<const std::uint8_t> haystack) {
  const std::uint8_t* bytes = haystack.data();
  const std::size_t length = haystack.size();
  const bool line_aware = dfa.line_aware != 0;
  const std::size_t look = line_aware ? 1 : 0;  // a block needs one byte beyond it
  __m128i state = _mm_set1_epi8(static_cast<char>(dfa.start_lane));
  std::size_t i = 0;
  for (; i + 32 + look <= length; i += 32) {
    __m128i r[32];
    for (int k = 0; k < 32; ++k) r[k] = loadRowU(dfa.row(shuffleRowOf(bytes, i + k, length, line_aware)));
    state = _mm_shuffle_epi8(composeRows<32>(r), state);
    if (laneZero(state) == dfa.sink_lane) return true;
  }
  return dfaTail(dfa, bytes, i, length, length, state);
}

constexpr ShuffleKernels kKernels{ssse3DfaScan, filterPass128};

}  // namespace

const ShuffleKernels* ssse3ShuffleKernels() { return &kKernels; }

}  // namespace sorvik

#pragma GCC pop_options

#else

namespace sorvik {
const ShuffleKernels* ssse3ShuffleKernels() { return nullptr; }
}  // namespace sorvik

#endif
