// Bit-sliced class evaluation on 64-bit words: the path every processor
// runs and the one the vector paths must agree with.
#include <cstdint>
#include <cstring>

#include "match/vector/bit_sliced_kernels.h"

namespace sorvik {
namespace {

#include "match/vector/bit_sliced_classes.inc"

struct ScalarOps {
  using V = std::uint64_t;
  static constexpr unsigned kWords = 1;
  static V load(const std::uint64_t* p) { return *p; }
  static void store(std::uint64_t* p, V v) { *p = v; }
  static V bitAnd(V a, V b) { return a & b; }
  static V bitOr(V a, V b) { return a | b; }
  static V bitNot(V a) { return ~a; }
  static V zero() { return 0; }
  static V ones() { return ~V{0}; }
};

// Byte i of x is row i, bit j of a byte column j; afterwards byte j holds
// column j, bit i from row i.
std::uint64_t transpose8x8(std::uint64_t x) {
  std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= t ^ (t << 28);
  return x;
}

template <unsigned Words>
void transposeScalar(const std::uint8_t* bytes, SlicedScratch<Words>& scratch) {
  for (unsigned w = 0; w < Words; ++w) {
    std::uint64_t planes[8] = {};
    for (unsigned q = 0; q < 8; ++q) {
      std::uint64_t row = 0;
      for (unsigned i = 0; i < 8; ++i) row |= std::uint64_t{bytes[64 * w + 8 * q + i]} << (8 * i);
      const std::uint64_t columns = transpose8x8(row);
      for (unsigned j = 0; j < 8; ++j) planes[j] |= ((columns >> (8 * j)) & 0xFF) << (8 * q);
    }
    for (unsigned j = 0; j < 8; ++j) scratch.values[j][w] = planes[j];
  }
}

constexpr BitSlicedKernels kScalarKernels{
    evaluateClasses<ScalarOps, kBlockWords, transposeScalar<kBlockWords>>,
    evaluateClasses<ScalarOps, kChunkWords, transposeScalar<kChunkWords>>};

}  // namespace

const BitSlicedKernels& scalarBitSlicedKernels() { return kScalarKernels; }

void transposeBitPlanes(ChunkBits planes[8], const std::uint8_t* chunk) {
  ChunkScratch scratch;
  transposeScalar(chunk, scratch);
  for (unsigned j = 0; j < 8; ++j) planes[j] = (ChunkBits{scratch.values[j][1]} << 64) | scratch.values[j][0];
}

}  // namespace sorvik
