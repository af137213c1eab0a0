// The nibble filters on AVX2 byte shuffles, 32 positions a step (16 for
// the last few), compiled for AVX2 here alone and run only when the
// processor has it (vector_path.h).
#include <cstdint>

#include "match/literals/nibble_filters.h"

#if defined(__x86_64__)
#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")

namespace sorvik {
namespace {

// The low and high nibbles of 32 bytes, each in its own byte lane and each 0..15.
struct Nibbles {
  __m256i low;
  __m256i high;
};

inline Nibbles nibblesOf(__m256i bytes) {
  const __m256i fifteen = _mm256_set1_epi8(15);
  // AVX2 has no 8-bit shift, so this shifts 16-bit lanes by 4 and masks with 15, dropping the bits
  // carried in from the neighbouring byte; byte 0xA7 gives low 7 and high 10.
  return {_mm256_and_si256(bytes, fifteen), _mm256_and_si256(_mm256_srli_epi16(bytes, 4), fifteen)};
}

inline __m256i tableOf(const std::uint8_t* table16) {
  // The byte shuffle looks up within each 128-bit half on its own, so the 16-entry table is copied
  // into both halves.
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table16)));
}

inline __m256i load32(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// A 16-lane step reads 16 bytes (plus the following ones) into the low
// half; the high half's lanes are never stored.
inline __m256i load16(const std::uint8_t* p) {
  return _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

inline __m256i lookup(const __m256i* tables, const Nibbles* bytes, std::size_t count) {
  // Starts with all bits set; each nibble's table ANDs in the literals it allows, so a bit
  // survives only if every nibble of every byte allows it. Nibble indexes are 0..15 with the top
  // bit clear, so the shuffle always takes a table entry.
  __m256i m = _mm256_set1_epi8(-1);
  for (std::size_t i = 0; i < count; ++i) {
    m = _mm256_and_si256(m, _mm256_shuffle_epi8(tables[2 * i], bytes[i].low));
    m = _mm256_and_si256(m, _mm256_shuffle_epi8(tables[2 * i + 1], bytes[i].high));
  }
  return m;
}

// One filter: `Bytes` bytes per position, each group 2 * Bytes tables.
template <std::size_t Bytes, std::size_t MaxGroups, class Lanes, class Visit>
bool filterScan(const __m256i* tables, std::size_t groups, const std::uint8_t* data, std::uint64_t size,
                std::uint64_t& p, Visit visit, void* context) {
  Lanes lanes;
  auto step = [&](std::uint32_t width, auto load) -> bool {
    Nibbles bytes[Bytes];
    // The Bytes loads start at p, p + 1, and so on, so lane k sees bytes p + k through p + k +
    // Bytes - 1.
    for (std::size_t i = 0; i < Bytes; ++i) bytes[i] = nibblesOf(load(data + p + i));
    __m256i masks[MaxGroups];
    __m256i any = _mm256_setzero_si256();
    for (std::size_t g = 0; g < groups; ++g) {
      masks[g] = lookup(tables + g * 2 * Bytes, bytes, Bytes);
      any = _mm256_or_si256(any, masks[g]);
    }
    std::uint32_t lane_bits =
        ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(any, _mm256_setzero_si256())));
    // A 16-lane load leaves the high half unset, so bits 16..31 are dropped.
    if (width == 16) lane_bits &= 0xFFFF;
    if (lane_bits == 0) return false;
    for (std::size_t g = 0; g < groups; ++g)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes[g].data()), masks[g]);
    return visit(context, p, lane_bits, lanes);
  };
  // A 32-lane step reads up to byte p + 31 + Bytes - 1. With Bytes 2 and size 100, 32-lane steps
  // run at 0, 32 and 64, the 16-lane step at 96 needs 113 bytes, and p is left at 96.
  for (; p + 32 + Bytes - 1 <= size; p += 32)
    if (step(32, load32)) return true;
  for (; p + 16 + Bytes - 1 <= size; p += 16)
    if (step(16, load16)) return true;
  return false;
}

bool setScan(const LiteralSetMasks& masks, const std::uint8_t* data, std::uint64_t size, std::uint64_t& p,
             SetVisit visit, void* context) {
  // Four tables per group, in the order lookup reads them: low then high nibble of byte 0, then of
  // byte 1.
  __m256i tables[kMaskGroups * 4];
  for (std::size_t g = 0; g < masks.group_count; ++g)
    for (std::size_t t = 0; t < 4; ++t) tables[g * 4 + t] = tableOf(masks.groups[g][t].data());
  return filterScan<2, kMaskGroups, SetLanes>(tables, masks.group_count, data, size, p, visit, context);
}

bool dragnetScan(const DragnetTable* source, std::uint64_t group_count, const std::uint8_t* data, std::uint64_t size,
                 std::uint64_t& p, DragnetVisit visit, void* context) {
  __m256i tables[4 * 6];
  // tables holds 4 groups of 6, so group_count must be at most 4.
  for (std::size_t t = 0; t < group_count * 6; ++t) tables[t] = tableOf(source[t].data());
  return filterScan<3, 4, DragnetLanes>(tables, group_count, data, size, p, visit, context);
}

}  // namespace

const NibbleFilters* avx2NibbleFilters() {
  static constexpr NibbleFilters kFilters{setScan, dragnetScan};
  return &kFilters;
}

}  // namespace sorvik

#pragma GCC pop_options

#else

namespace sorvik {
// Off x86-64 there are no AVX2 filters; nibbleFilters gives the scalar ones in their place.
const NibbleFilters* avx2NibbleFilters() { return nullptr; }
}  // namespace sorvik

#endif
