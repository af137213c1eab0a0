// The shuffle scans on 16-byte vectors with pshufb, compiled for SSSE3
// here alone and run only when the processor has it.
#include <cstdint>
#include <span>

#include "match/vector/shuffle_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

// Everything below, and only that, may use SSSE3 instructions.
#pragma GCC push_options
#pragma GCC target("ssse3")

namespace sorvik {
namespace {

#include "match/vector/shuffle_kernels_sse.inc"

bool ssse3DfaScan(const ShuffleDfa& dfa, std::span<const std::uint8_t> haystack) {
  const std::uint8_t* bytes = haystack.data();
  const std::size_t length = haystack.size();
  const bool line_aware = dfa.line_aware != 0;
  const std::size_t look = line_aware ? 1 : 0;  // a block needs one byte beyond it
  __m128i state = _mm_set1_epi8(static_cast<char>(dfa.start_lane));
  std::size_t i = 0;
  for (; i + 32 + look <= length; i += 32) {
    const __m128i block =
        composeBlock128([&](int k) { return dfa.row(shuffleRowOf(bytes, i + k, length, line_aware)); });
    state = _mm_shuffle_epi8(block, state);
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
