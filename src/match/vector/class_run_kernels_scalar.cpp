// The class-run engine one byte at a time: the reference the vector paths
// must agree with, and the path of processors without one.
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "match/vector/class_run_kernels.h"

namespace sorvik {
namespace {

template <int Width>
std::uint64_t setMask(const ByteSet& set, const std::uint8_t* p) {
  std::uint64_t mask = 0;
  for (int k = 0; k < Width; ++k) mask |= std::uint64_t{hasByte(set, p[k])} << k;
  return mask;
}

template <int Width>
std::uint64_t highMask(const std::uint8_t* p) {
  std::uint64_t mask = 0;
  for (int k = 0; k < Width; ++k) mask |= static_cast<std::uint64_t>(p[k] >> 7) << k;
  return mask;
}

// Both forms test the byte set, which holds the same members.
struct SetTester {
  explicit SetTester(const ClassRunProgram& program) : set(program.byte_set) {}
  std::uint64_t mask64(const std::uint8_t* p) const { return setMask<64>(set, p); }
  std::uint32_t mask16(const std::uint8_t* p) const { return static_cast<std::uint32_t>(setMask<16>(set, p)); }
  ByteSet set;
};

struct Ops {
  template <int N>
  using RangeTester = SetTester;
  using NibbleTester = SetTester;
  static std::uint64_t high64(const std::uint8_t* p) { return highMask<64>(p); }
  static std::uint32_t high16(const std::uint8_t* p) { return static_cast<std::uint32_t>(highMask<16>(p)); }
};

#include "match/vector/class_run_algorithms.inc"

}  // namespace

const ClassRunKernels& scalarClassRunKernels() { return kKernels; }

}  // namespace sorvik
