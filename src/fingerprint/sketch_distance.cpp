#include "fingerprint/sketch_distance.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace sorvik {

namespace {

constexpr std::size_t kBlock = 8;

// One block step over eight values of each array: how many of each are at or
// below the smaller of the two last values, and how many values the blocks
// share. Every match lies at or below that limit: a value above it would have
// to exceed the last value of one of the blocks.
struct BlockCounts {
  std::size_t take_a = 0;
  std::size_t take_b = 0;
  std::size_t matches = 0;
};

BlockCounts blockStepPortable(const std::uint64_t* pa, const std::uint64_t* pb) {
  const std::uint64_t limit = std::min(pa[kBlock - 1], pb[kBlock - 1]);
  BlockCounts counts;
  for (std::size_t x = 0; x < kBlock; ++x) {
    counts.take_a += pa[x] <= limit;
    counts.take_b += pb[x] <= limit;
    for (std::size_t y = 0; y < kBlock; ++y) counts.matches += pa[x] == pb[y];
  }
  return counts;
}

#if defined(__x86_64__)
#define SORVIK_AVX2 __attribute__((target("avx2,popcnt")))

// Lanes of the eight values above `bound` (unsigned, through signed compares
// of sign-flipped values).
SORVIK_AVX2 inline std::size_t countAbove(__m256i low, __m256i high, std::uint64_t bound) {
  const __m256i flip = _mm256_set1_epi64x(static_cast<long long>(0x8000000000000000ull));
  const __m256i limit = _mm256_set1_epi64x(static_cast<long long>(bound ^ 0x8000000000000000ull));
  int mask = _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(_mm256_xor_si256(low, flip), limit))) |
             _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(_mm256_xor_si256(high, flip), limit))) << 4;
  return static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned>(mask)));
}

SORVIK_AVX2 BlockCounts blockStepAvx2(const std::uint64_t* pa,
                                                                  const std::uint64_t* pb) {
  const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pa));
  const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pa + 4));
  const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pb));
  const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pb + 4));
  // Each value matches at most once, so the lanes of a that matched anything
  // count the matches.
  __m256i hit0 = _mm256_setzero_si256();
  __m256i hit1 = _mm256_setzero_si256();
  for (std::size_t y = 0; y < kBlock; ++y) {
    const __m256i value = _mm256_set1_epi64x(static_cast<long long>(pb[y]));
    hit0 = _mm256_or_si256(hit0, _mm256_cmpeq_epi64(a0, value));
    hit1 = _mm256_or_si256(hit1, _mm256_cmpeq_epi64(a1, value));
  }
  const std::uint64_t limit = std::min(pa[kBlock - 1], pb[kBlock - 1]);
  BlockCounts counts;
  counts.take_a = kBlock - countAbove(a0, a1, limit);
  counts.take_b = kBlock - countAbove(b0, b1, limit);
  int matched = _mm256_movemask_pd(_mm256_castsi256_pd(hit0)) |
                _mm256_movemask_pd(_mm256_castsi256_pd(hit1)) << 4;
  counts.matches = static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned>(matched)));
  return counts;
}

#endif

std::optional<double> within(double distance, double cutoff) {
  if (cutoff >= distance) return distance;
  return std::nullopt;
}

// Fewest common values a pair can end with and still pass the cutoff, less
// a margin of one for rounding; 0 when no early exit applies.
std::size_t earlyExitThreshold(std::size_t k, double cutoff) {
  if (!(cutoff < 1.0)) return 0;  // also NaN: the final test rejects it
  if (cutoff < 0.0) return k + 1;
  double floor_need = std::floor(static_cast<double>(k) * (1.0 - cutoff));
  std::size_t need = floor_need > 0.0 ? static_cast<std::size_t>(floor_need) : 0;
  return need >= 2 ? need - 1 : 0;
}

// The merge, with the block step as a parameter so that each variant is
// compiled whole for its instruction set.
template <BlockCounts (*Step)(const std::uint64_t*, const std::uint64_t*)>
[[gnu::always_inline]] inline std::optional<double> mergeDistance(std::span<const std::uint64_t> a,
                                                                   std::span<const std::uint64_t> b,
                                                                   double cutoff) {
  const std::size_t na = a.size();
  const std::size_t nb = b.size();
  if (na == 0 && nb == 0) return within(0.0, cutoff);
  if (na == 0 || nb == 0 || a[na - 1] < b[0] || b[nb - 1] < a[0]) return within(1.0, cutoff);

  const std::size_t k = std::min(na, nb);
  const std::size_t threshold = earlyExitThreshold(k, cutoff);
  std::size_t i = 0;       // values of a consumed
  std::size_t j = 0;       // values of b consumed
  std::size_t union_seen = 0;
  std::size_t common = 0;

  // Blocks of eight: every value of both blocks up to the smaller of their
  // last values is consumed at once. A step consumes at most 16 union
  // values, so it runs only while more than 16 remain before k.
  while (na - i >= kBlock && nb - j >= kBlock && k - union_seen >= 2 * kBlock + 1) {
    BlockCounts step = Step(a.data() + i, b.data() + j);
    i += step.take_a;
    j += step.take_b;
    common += step.matches;
    union_seen += step.take_a + step.take_b - step.matches;
    if (threshold != 0) {
      std::size_t reachable = std::min({na - i, nb - j, k - union_seen});
      if (common + reachable < threshold) return std::nullopt;
    }
  }

  while (union_seen < k && i < na && j < nb) {
    std::uint64_t x = a[i];
    std::uint64_t y = b[j];
    i += x <= y;
    j += y <= x;
    common += x == y;
    ++union_seen;
  }
  return within(1.0 - static_cast<double>(common) / static_cast<double>(k), cutoff);
}

#if defined(__x86_64__)
SORVIK_AVX2 [[gnu::flatten]] std::optional<double> distanceAvx2(std::span<const std::uint64_t> a,
                                                                std::span<const std::uint64_t> b,
                                                                double cutoff) {
  return mergeDistance<blockStepAvx2>(a, b, cutoff);
}
#endif

}  // namespace

std::optional<double> sketchDistancePortable(std::span<const std::uint64_t> a,
                                             std::span<const std::uint64_t> b, double cutoff) {
  return mergeDistance<blockStepPortable>(a, b, cutoff);
}

std::optional<double> sketchDistance(std::span<const std::uint64_t> a,
                                     std::span<const std::uint64_t> b, double cutoff) {
#if defined(__x86_64__)
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  }();
  if (avx2) return distanceAvx2(a, b, cutoff);
#endif
  return sketchDistancePortable(a, b, cutoff);
}

}  // namespace sorvik

