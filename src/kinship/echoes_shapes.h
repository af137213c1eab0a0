// The three answers echoes shapes its edges into: pairs best first, families
// (the transitive closure of the pairs) described by their weakest link, and
// the distinct units, each priced by its nearest miss.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fingerprint/pair_test.h"
#include "corpus/admission.h"

namespace sorvik {

struct EchoFamily {
  std::vector<std::uint32_t> members;  // ordered by label
  std::uint64_t size = 0;
  double score = 0;      // the weakest edge on the channel
  double bytes = 0;      // the widest byte distance among its edges
  double structure = 0;  // the widest structure distance
  std::uint64_t repeated_lines = 0;
};

struct NearestMiss {
  double bytes = 1.0;
  double structure = 1.0;
  std::uint32_t unit = 0;
  std::uint32_t nearest = 0;
  bool found = false;  // false: no other admitted unit could be measured
};

// One worker's share of the nearest-miss search; `results` is parallel to
// `units`.
struct NearestMissTask {
  UnitTables tables;
  std::span<const std::uint8_t> keep;
  std::span<const std::uint32_t> units;
  std::span<NearestMiss> results;
};

// Below this many comparisons the search stays on the calling thread.
inline constexpr std::uint64_t kParallelNearestMiss = 65'536;
inline constexpr unsigned kMaxNearestMissWorkers = 16;

struct NearestMissSplit {
  unsigned workers = 1;
  std::size_t share = 0;  // units per worker; the last shares may be shorter or empty
};

// Closer first on the channel; equal scores by the lower unit's label, then
// the higher unit's.
void sortEchoPairs(std::vector<EdgeRow>& edges, std::span<const std::string_view> labels,
                   std::uint8_t channel);

// Families of at least `min_size` members, the ones that repeat the most
// lines first.
std::vector<EchoFamily> buildEchoFamilies(std::span<const EdgeRow> edges, std::size_t unit_count,
                                          const UnitTables& tables, std::uint8_t channel,
                                          std::uint64_t min_size);

// The closest other admitted unit: by structure when the scope has
// silhouettes (bytes, then label, break ties), else by bytes.
NearestMiss findNearestMiss(const UnitTables& tables, std::span<const std::uint8_t> keep,
                            std::uint32_t unit);
void nearestMissWorker(const NearestMissTask& task);

NearestMissSplit splitNearestMiss(std::size_t distinct, std::size_t units, unsigned processors);

// The admitted units no edge touches, each with its nearest miss, the most
// isolated first.
std::vector<NearestMiss> findDistinctUnits(std::span<const EdgeRow> edges,
                                           std::span<const std::uint8_t> keep,
                                           const UnitTables& tables, unsigned processors);
std::vector<NearestMiss> findDistinctUnits(std::span<const EdgeRow> edges,
                                           std::span<const std::uint8_t> keep,
                                           const UnitTables& tables);

}  // namespace sorvik
