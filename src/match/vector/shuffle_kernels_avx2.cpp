// The shuffle scans on 32-byte AVX2 vectors, compiled for AVX2 here alone
// and run only when the processor has it. A 256-bit shuffle works on two
// 16-byte halves apart, so each vector holds rows i and i + 16 of a block
// and one tree composes both halves of the block at once.
#include <cstdint>
#include <span>

#include "match/vector/shuffle_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")

namespace sorvik {
namespace {

#include "match/vector/shuffle_kernels_sse.inc"

// Rows i and i + 16 of a block share a vector, so one tree of 256-bit
// shuffles composes both halves; the state then takes the low half's
// function and the high half's in turn.
template <class RowOf>
__m128i applyBlock256(RowOf row_of, __m128i state) {
  __m256i r[16];
  for (int k = 0; k < 16; ++k)
    r[k] = _mm256_inserti128_si256(_mm256_castsi128_si256(loadRowU(row_of(k))), loadRowU(row_of(k + 16)), 1);
  for (int width = 16; width > 1; width /= 2)
    for (int k = 0; k < width / 2; ++k) r[k] = _mm256_shuffle_epi8(r[2 * k + 1], r[2 * k]);
  state = _mm_shuffle_epi8(_mm256_castsi256_si128(r[0]), state);
  return _mm_shuffle_epi8(_mm256_extracti128_si256(r[0], 1), state);
}

bool avx2DfaScan(const ShuffleDfa& dfa, std::span<const std::uint8_t> haystack) {
  const std::uint8_t* bytes = haystack.data();
  const std::size_t length = haystack.size();
  const bool line_aware = dfa.line_aware != 0;
  const std::size_t look = line_aware ? 1 : 0;
  __m128i state = _mm_set1_epi8(static_cast<char>(dfa.start_lane));
  std::size_t i = 0;
  for (; i + 32 + look <= length; i += 32) {
    state = applyBlock256([&](int k) { return dfa.row(shuffleRowOf(bytes, i + k, length, line_aware)); }, state);
    if (laneZero(state) == dfa.sink_lane) return true;
  }
  return dfaTail(dfa, bytes, i, length, length, state);
}

// Two tables side by side, one in each half: one shuffle per byte.
bool avx2FilterPass(const ShuffleFilter& filter, std::span<const std::uint8_t> segment) {
  if (filter.table_count == 1 && filter.absorbing.present)
    return absorbingPass(filter.absorbing, segment, [](auto row_of, __m128i state) { return applyBlock256(row_of, state); });
  if (filter.table_count == 1) return filterPass128(filter, segment);
  const ShuffleTable& one = filter.tables[0];
  const ShuffleTable& two = filter.tables[1];
  __m256i state = _mm256_setr_m128i(_mm_set1_epi8(static_cast<char>(one.start_lane)),
                                    _mm_set1_epi8(static_cast<char>(two.start_lane)));
  const __m256i threshold = _mm256_setr_m128i(_mm_set1_epi8(static_cast<char>(one.threshold)),
                                              _mm_set1_epi8(static_cast<char>(two.threshold)));
  __m256i mark = _mm256_setzero_si256();
  for (const std::uint8_t byte : segment) {
    const __m256i rows = _mm256_setr_m128i(loadRow(one.row(byte)), loadRow(two.row(byte)));
    state = _mm256_shuffle_epi8(rows, state);
    const __m256i accepting = _mm256_cmpeq_epi8(_mm256_max_epu8(state, threshold), state);
    // Both tables at once: the halves ANDed, lane by lane.
    mark = _mm256_or_si256(mark, _mm256_and_si256(accepting, _mm256_permute2x128_si256(accepting, accepting, 1)));
  }
  return static_cast<std::uint8_t>(_mm256_cvtsi256_si32(mark)) != 0;
}

constexpr ShuffleKernels kKernels{avx2DfaScan, avx2FilterPass};

}  // namespace

const ShuffleKernels* avx2ShuffleKernels() { return &kKernels; }

}  // namespace sorvik

#pragma GCC pop_options

#else

namespace sorvik {
const ShuffleKernels* avx2ShuffleKernels() { return nullptr; }
}  // namespace sorvik

#endif
