/*
 * Routes the public shuffle scans to one kernel table, chosen once from the best vector path this
 * processor runs, falling back to the scalar kernels when a vector table is absent. Whole-document
 * filtering first cuts the document at line ends into two or four streams, sized by the filter's
 * table count. Each stream runs through the same filter_pass, and the document is rejected only
 * when no stream passes.
 */
#include "match/vector/shuffle_scan.h"

#include <cstring>

#include "match/vector/shuffle_kernels.h"
#include "platform/cpu_features.h"

namespace sorvik {

// Defined beside their kernels: the scalar table always exists, while the vector getters return
// null where their instructions cannot be built.
const ShuffleKernels& scalarShuffleKernels();
const ShuffleKernels* ssse3ShuffleKernels();
const ShuffleKernels* avx2ShuffleKernels();

// Sse2 also needs SSSE3 for the pshufb kernels; an Sse2 processor without it, a null Avx2 table
// and Scalar all end on the scalar kernels.
const ShuffleKernels& shuffleKernels(VectorPath path) {
  const ShuffleKernels* kernels = nullptr;
  if (path == VectorPath::Avx2) kernels = avx2ShuffleKernels();
  if (path == VectorPath::Sse2 && cpuHasSsse3()) kernels = ssse3ShuffleKernels();
  return kernels != nullptr ? *kernels : scalarShuffleKernels();
}

const ShuffleKernels& activeShuffleKernels() {
  // A function-local static, so the choice and CPU probing happen once, on first use, and
  // concurrent first calls wait for that single initialization.
  static const ShuffleKernels& kernels = shuffleKernels(bestVectorPath());
  return kernels;
}

bool shuffleDfaScan(const ShuffleDfa& dfa, std::span<const std::uint8_t> haystack) {
  // Answered here so no kernel ever sees an empty haystack.
  if (haystack.empty()) return false;
  return activeShuffleKernels().dfa_scan(dfa, haystack);
}

bool shuffleFilterRejectsWindow(const ShuffleFilter& filter, std::span<const std::uint8_t> window) {
  return !activeShuffleKernels().filter_pass(filter, window);
}

namespace {

// The first '\n' at or after `from`, or the length.
std::uint64_t newlineAtOrAfter(std::span<const std::uint8_t> bytes, std::uint64_t from) {
  // A start past the end gives the length, which the callers' ordering checks then treat as no
  // usable cut.
  if (from >= bytes.size()) return bytes.size();
  const void* hit = std::memchr(bytes.data() + from, '\n', bytes.size() - from);
  return hit == nullptr ? bytes.size() : static_cast<const std::uint8_t*>(hit) - bytes.data();
}

}  // namespace

FilterSegments filterSegments(unsigned table_count, std::span<const std::uint8_t> document) {
  FilterSegments out;
  const std::uint64_t length = document.size();
  out.bounds[1] = length;
  // Example: length 1000 gives q = 250; with the first newlines at or after 250, 500 and 750 found
  // at 260, 510 and 790, bounds become {0, 261, 511, 791, 1000}. Each cut sits just past its '\n'.
  if (table_count == 1 && length >= 256) {
    const std::uint64_t q = length / 4;
    const std::uint64_t a = newlineAtOrAfter(document, q);
    const std::uint64_t b = newlineAtOrAfter(document, 2 * q);
    const std::uint64_t c = newlineAtOrAfter(document, 3 * q);
    // Strict ordering and c + 1 < length keep every stream non-empty; two cuts landing on the same
    // newline, or a missing newline, keep the single whole-document segment.
    if (a < b && b < c && c + 1 < length) out = {{0, a + 1, b + 1, c + 1, length}, 4};
  } else if (table_count == 2 && length >= 128) {
    const std::uint64_t n = newlineAtOrAfter(document, length / 2);
    if (n + 1 < length) out = {{0, n + 1, length, 0, 0}, 2};
  }
  return out;
}

bool shuffleFilterRejectsDocument(const ShuffleFilter& filter, std::span<const std::uint8_t> document) {
  const FilterSegments segments = filterSegments(filter.table_count, document);
  const ShuffleKernels& kernels = activeShuffleKernels();
  for (unsigned k = 0; k < segments.count; ++k) {
    const std::uint64_t begin = segments.bounds[k];
    // Any stream that passes means a match is possible, so one pass is enough to stop rejecting.
    if (kernels.filter_pass(filter, document.subspan(begin, segments.bounds[k + 1] - begin))) return false;
  }
  return true;
}

}  // namespace sorvik
