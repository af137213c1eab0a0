// The shuffle scans one byte at a time as table walks: the reference the
// vector paths must agree with, and the path of processors without them.
#include "match/vector/shuffle_kernels.h"

namespace sorvik {
namespace {

bool scalarDfaScan(const ShuffleDfa& dfa, std::span<const std::uint8_t> haystack) {
  const std::uint8_t* bytes = haystack.data();
  const std::size_t length = haystack.size();
  const bool line_aware = dfa.line_aware != 0;
  std::uint8_t lane = dfa.start_lane;
  for (std::size_t j = 0; j < length; ++j) {
    lane = dfa.row(shuffleRowOf(bytes, j, length, line_aware))[lane];
    // The sink is absorbing: the first arrival decides.
    if (lane == dfa.sink_lane) return true;
  }
  return false;
}

bool scalarFilterPass(const ShuffleFilter& filter, std::span<const std::uint8_t> segment) {
  const ShuffleTable& one = filter.tables[0];
  const ShuffleTable& two = filter.tables[1];
  std::uint8_t a = one.start_lane, b = two.start_lane;
  if (filter.table_count == 1) {
    for (const std::uint8_t byte : segment) {
      a = one.row(byte)[a];
      if (a >= one.threshold) return true;
    }
    return false;
  }
  for (const std::uint8_t byte : segment) {
    a = one.row(byte)[a];
    b = two.row(byte)[b];
    if (a >= one.threshold && b >= two.threshold) return true;
  }
  return false;
}

constexpr ShuffleKernels kKernels{scalarDfaScan, scalarFilterPass};

}  // namespace

const ShuffleKernels& scalarShuffleKernels() { return kKernels; }

}  // namespace sorvik
