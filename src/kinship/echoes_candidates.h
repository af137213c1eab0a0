// The edges of an echoes survey: which units take part, which pairs of them
// are worth a pair test, and the pairs that pass it. Pairs come from a
// bounded candidate index over the smallest fingerprint values, so the survey
// stays near-linear in the number of units.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "fingerprint/pair_test.h"
#include "kinship/byte_phase.h"

namespace sorvik {

// Keys per unit: its smallest fingerprint values.
inline constexpr std::size_t kKeysPerUnit = 16;
// Units paired through one shared value: the lowest unit indices holding it.
inline constexpr std::size_t kUnitsPerValue = 64;

struct SketchKey {
  std::uint64_t value = 0;
  std::uint32_t unit = 0;
};

struct EchoEdges {
  std::vector<std::uint8_t> keep;  // one byte per unit, 1 = admitted
  std::uint64_t candidates = 0;    // admitted units
  std::vector<EdgeRow> edges;
};

// Feeds every candidate pair of units that share one of their smallest
// values to scorePair, each pair once, on up to `processors` threads; the
// edges come out in the same order on any count. Units past the table's end,
// and units with empty fingerprints, contribute nothing.
void candidatePairsByBytes(std::span<const ByteSketch> sketches, EchoesPairContext& scorer,
                           unsigned processors = 1);
void candidatePairsByShape(std::span<const Silhouette> silhouettes, EchoesPairContext& scorer,
                           unsigned processors = 1);

// Admits the scope's units on the settings' channel and collects the edges
// that pass the channel's pair test: every pair when all_pairs is set,
// otherwise the candidate pairs of the channel's index.
// Candidate pairs are scored on every processor of the process, or on
// `processors`; the edges are the same either way.
EchoEdges collectEchoEdges(const ResolvedScope& scope, const AdmissionSettings& settings);
EchoEdges collectEchoEdges(const ResolvedScope& scope, const AdmissionSettings& settings, unsigned processors);

}  // namespace sorvik
