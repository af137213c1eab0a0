// The edge test of one candidate pair of units on a kinship channel: the
// survey context the echoes verb builds, and the scored pairs it collects.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "fingerprint/byte_sketch.h"
#include "fingerprint/silhouette.h"
#include "platform/error.h"

namespace sorvik {

// One scored pair; 32 bytes, as stored. A distance that was not computed is
// NaN. `lo` < `hi` are positions in the survey's unit arrays.
struct EdgeRow {
  double score = 0.0;
  double byte_distance = 0.0;
  double shape_distance = 0.0;
  std::uint32_t lo = 0;
  std::uint32_t hi = 0;
};
static_assert(sizeof(EdgeRow) == 32);

// What scorePair reads of an echoes survey. An empty fingerprint array means
// the run computed no fingerprint of that kind. One thread at a time.
struct EchoesPairContext {
  std::span<const ByteSketch> sketches;
  std::span<const Silhouette> silhouettes;
  double max_distance = 0.0;  // cutoff of copies, shapes and any
  double min_echo = 0.0;      // threshold of twins
  std::uint8_t channel = 0;   // channel::k*; recall or other codes yield no edge
  std::span<const std::uint8_t> admitted;  // non-zero: the unit takes part
  std::vector<EdgeRow> edges;
};

// Appends an EdgeRow to `context.edges` when units i and j pass the test of
// the context's channel. Fails only when the edge list cannot grow.
Error scorePair(EchoesPairContext& context, std::uint32_t i, std::uint32_t j);

}  // namespace sorvik
