/*
 * Tests one candidate pair on the context's channel. The channel's own fingerprint distance is
 * taken with the channel's cutoff as a gate, and a pair that fails the gate gives no edge. The
 * other fingerprint's distance is then taken with cutoff 1 for the record. A passing pair is
 * appended as an EdgeRow with the smaller unit first.
 */
#include "fingerprint/pair_test.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "fingerprint/sketch_distance.h"
#include "fingerprint/grade.h"

namespace sorvik {

namespace {

constexpr double kNotComputed = std::numeric_limits<double>::quiet_NaN();

template <class Record>
bool hasBoth(std::span<const Record> records, std::uint32_t i, std::uint32_t j) {
  // An empty array holds neither unit, so a run without that kind of fingerprint fails this test
  // for every pair.
  return i < records.size() && j < records.size();
}

template <class Record>
std::optional<double> distanceOf(std::span<const Record> records, std::uint32_t i,
                                 std::uint32_t j, double cutoff) {
  return sketchDistance(records[i].view(), records[j].view(), cutoff);
}

// The second distance of an edge: always within cutoff 1, NaN when the run
// lacks that kind of fingerprint.
template <class Record>
double fullDistance(std::span<const Record> records, std::uint32_t i, std::uint32_t j) {
  if (!hasBoth(records, i, j)) return kNotComputed;
  return distanceOf(records, i, j, 1.0).value_or(kNotComputed);
}

// The smaller of two distances, a NaN side ignored.
double closer(double x, double y) {
  if (std::isnan(x)) return y;
  if (std::isnan(y)) return x;
  return std::min(x, y);
}

bool admittedUnit(const EchoesPairContext& context, std::uint32_t unit) {
  // A unit past the end of the admitted flags counts as not admitted.
  return unit < context.admitted.size() && context.admitted[unit] != 0;
}

}  // namespace

Error scorePair(EchoesPairContext& context, std::uint32_t i, std::uint32_t j) {
  if (!admittedUnit(context, i) || !admittedUnit(context, j)) return Error::None;
  const bool bytes = hasBoth(context.sketches, i, j);
  const bool shapes = hasBoth(context.silhouettes, i, j);
  double byte_distance = kNotComputed;
  double shape_distance = kNotComputed;
  double score = 0.0;

  switch (context.channel) {
    case channel::kCopies: {
      if (!bytes) return Error::None;
      std::optional<double> gate = distanceOf(context.sketches, i, j, context.max_distance);
      if (!gate) return Error::None;
      byte_distance = *gate;
      shape_distance = fullDistance(context.silhouettes, i, j);
      score = byte_distance;
      break;
    }
    case channel::kTwins: {
      if (!shapes) return Error::None;
      // Byte distances are taken with cutoff 1, so echo = byte - shape can reach min_echo only
      // when the shape distance is at most 1 - min_echo; gating there drops no pair that could
      // pass.
      std::optional<double> gate =
          distanceOf(context.silhouettes, i, j, 1.0 - context.min_echo);
      if (!gate) return Error::None;
      shape_distance = *gate;
      byte_distance = fullDistance(context.sketches, i, j);
      // With min_echo 0.3, shapes 0.2 and bytes 0.6 give echo 0.4 and an edge, bytes 0.45 give
      // 0.25 and none, and with no byte sketches the echo is NaN and also gives none.
      double echo = byte_distance - shape_distance;
      if (std::isnan(echo) || echo < context.min_echo) return Error::None;
      score = echo;
      break;
    }
    case channel::kShapes: {
      if (!shapes) return Error::None;
      std::optional<double> gate = distanceOf(context.silhouettes, i, j, context.max_distance);
      if (!gate) return Error::None;
      shape_distance = *gate;
      byte_distance = fullDistance(context.sketches, i, j);
      score = shape_distance;
      break;
    }
    case channel::kAny: {
      std::optional<double> gate;
      // Bytes are tried first, and shapes are gated only when the bytes are absent or fail. With
      // cutoff 0.4, bytes 0.3 and shapes 0.1 score 0.1.
      if (bytes) gate = distanceOf(context.sketches, i, j, context.max_distance);
      if (gate) {
        byte_distance = *gate;
        shape_distance = fullDistance(context.silhouettes, i, j);
      } else {
        if (!shapes) return Error::None;
        gate = distanceOf(context.silhouettes, i, j, context.max_distance);
        if (!gate) return Error::None;
        shape_distance = *gate;
        byte_distance = fullDistance(context.sketches, i, j);
      }
      score = closer(byte_distance, shape_distance);
      break;
    }
    default:
      return Error::None;
  }

  // min and max put the smaller index in lo whichever order i and j came in.
  context.edges.push_back(EdgeRow{score, byte_distance, shape_distance, std::min(i, j),
                                  std::max(i, j)});
  return Error::None;
}

}  // namespace sorvik
