// The shuffle scans as compiled for each vector path. The public entry
// points (shuffle_scan.h) go through the table of the best path; tests
// reach every path through shuffleKernels() to check that all agree.
#pragma once

#include <cstdint>
#include <span>

#include "match/vector/vector_path.h"
#include "regex/vector/shuffle_dfa.h"
#include "regex/vector/shuffle_filter.h"

namespace sorvik {

struct ShuffleKernels {
  using Bytes = std::span<const std::uint8_t>;

  // shuffleDfaScan for a non-empty haystack.
  bool (*dfa_scan)(const ShuffleDfa& dfa, Bytes haystack);
  // Whether some position after a byte of the segment is accepting: the
  // one table's lane at or above its threshold, or with two tables both
  // at once. Each table starts at its start lane.
  bool (*filter_pass)(const ShuffleFilter& filter, Bytes segment);
};

// The Sse2 path runs byte shuffles only where the processor has SSSE3,
// else it gives the scalar kernels, as does a path the build lacks. Run
// only a path that vectorPathRuns() accepts.
const ShuffleKernels& shuffleKernels(VectorPath path);
const ShuffleKernels& activeShuffleKernels();

// The row a byte takes: in a line-aware table the line-end row when the
// byte is the haystack's last or precedes '\n'.
inline unsigned shuffleRowOf(const std::uint8_t* bytes, std::size_t j, std::size_t length, bool line_aware) {
  const unsigned end = line_aware && (j + 1 == length || bytes[j + 1] == '\n') ? 256u : 0u;
  return bytes[j] + end;
}

}  // namespace sorvik
