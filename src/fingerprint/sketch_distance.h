// The bottom-k Jaccard distance between two fingerprints (the values of two
// byte sketches, or of two silhouettes), with a cutoff beyond which no
// distance is returned.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace sorvik {

// Both arrays must ascend strictly. Returns 1 - common / k over the k =
// min(|a|, |b|) smallest values of the union, or nothing when that exceeds
// `cutoff` (a distance equal to it passes; a negative or NaN cutoff passes
// nothing). Two empty arrays are at distance 0; one empty array, or ranges
// that do not overlap, at distance 1. Never allocates.
std::optional<double> sketchDistance(std::span<const std::uint64_t> a,
                                     std::span<const std::uint64_t> b, double cutoff);

// The same without vector instructions (what other processors run).
std::optional<double> sketchDistancePortable(std::span<const std::uint64_t> a,
                                             std::span<const std::uint64_t> b, double cutoff);

}  // namespace sorvik
