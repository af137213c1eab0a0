// The finders one byte at a time: the reference every vector path must
// agree with, and the path of processors without one.
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "match/literals/finder_kernels.h"

namespace sorvik {
namespace {

#include "match/literals/finder_byte_test.inc"

// The operations type that Finders<ScalarOps> in finder_algorithms.inc is built on. Each mask sets
// bit k from byte k alone, so bit order is byte order and a 16-byte mask fits in the low half of a
// 32-bit word.
struct ScalarOps {
  template <int Width>
  static std::uint64_t equal(const std::uint8_t* p, ByteTest test) {
    std::uint64_t mask = 0;
    // A byte passes when its bits ORed with fold equal byte; a fold of 0 makes this plain
    // equality.
    for (int k = 0; k < Width; ++k) mask |= std::uint64_t{(p[k] | test.fold) == test.byte} << k;
    return mask;
  }
  static std::uint64_t equal64(const std::uint8_t* p, ByteTest test) { return equal<64>(p, test); }
  static std::uint32_t equal16(const std::uint8_t* p, ByteTest test) {
    return static_cast<std::uint32_t>(equal<16>(p, test));
  }
  static std::uint64_t both64(const std::uint8_t* p, ByteTest a, const std::uint8_t* q, ByteTest b) {
    // Bit k is set only when p[k] passes a and q[k] passes b, so p and q may be different offsets
    // into the same haystack.
    return equal<64>(p, a) & equal<64>(q, b);
  }
  static std::uint32_t both16(const std::uint8_t* p, ByteTest a, const std::uint8_t* q, ByteTest b) {
    return static_cast<std::uint32_t>(equal<16>(p, a) & equal<16>(q, b));
  }

  struct Ranges {
    const ByteRange* ranges;
    int count;
  };
  // The Ranges only point into the accelerator's array, so the accelerator must outlive them.
  static Ranges prepareRanges(const SkipAccelerator& accelerator) {
    return {accelerator.ranges.data(), accelerator.range_count};
  }
  template <int Width>
  static std::uint64_t inRanges(const std::uint8_t* p, const Ranges& r) {
    std::uint64_t mask = 0;
    // Ranges are inclusive at both ends, and a byte's bit is set when any range holds it; a count
    // of 0 gives an empty mask.
    for (int k = 0; k < Width; ++k)
      for (int i = 0; i < r.count; ++i)
        if (p[k] >= r.ranges[i].lo && p[k] <= r.ranges[i].hi) mask |= std::uint64_t{1} << k;
    return mask;
  }
  static std::uint64_t inRanges64(const std::uint8_t* p, const Ranges& r) { return inRanges<64>(p, r); }
  static std::uint32_t inRanges16(const std::uint8_t* p, const Ranges& r) {
    return static_cast<std::uint32_t>(inRanges<16>(p, r));
  }
};

#include "match/literals/finder_algorithms.inc"

// Built at compile time, so the table exists before any call reaches scalarFinderKernels.
constexpr FinderKernels kScalarKernels = Finders<ScalarOps>::kernels();

}  // namespace

const FinderKernels& scalarFinderKernels() { return kScalarKernels; }

}  // namespace sorvik
