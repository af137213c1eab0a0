/*
 * Shapes a survey's edges into the three answers. sortEchoPairs orders pairs closest first with
 * label tie-breaks. buildEchoFamilies joins edges through a union-find into families, each scored
 * by its weakest edge and described by its widest distances and an estimate of repeated lines.
 * findDistinctUnits collects the admitted units no edge touches and searches every other admitted
 * unit for each one's nearest miss, splitting that search across threads when it is large; results
 * land in fixed slots and are then sorted, so the thread count does not change them.
 */
#include "kinship/echoes_shapes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fingerprint/sketch_distance.h"
#include "kinship/channels.h"
#include "platform/threads.h"

namespace sorvik {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Marks a unit that belongs to no reported family.
constexpr std::uint32_t kNoFamily = std::numeric_limits<std::uint32_t>::max();

// A unit past the end of a table has the empty fingerprint.
template <class Record>
std::span<const std::uint64_t> valuesOf(std::span<const Record> table, std::uint32_t unit) {
  return unit < table.size() ? table[unit].view() : std::span<const std::uint64_t>{};
}

// Path halving: each step points the unit at its grandparent, which shortens later lookups on the
// same chain.
std::uint32_t findRoot(std::vector<std::uint32_t>& parent, std::uint32_t unit) {
  while (parent[unit] != unit) {
    parent[unit] = parent[parent[unit]];
    unit = parent[unit];
  }
  return unit;
}

// The weaker of two scores on the channel; a NaN side yields to the other.
double weakerScore(bool lower_is_closer, double held, double offered) {
  if (std::isnan(held)) return offered;
  // E.g. on a lower-is-closer channel, held 0.2 and offered 0.35 give 0.35; on a higher-is-closer
  // one, 0.9 and 0.8 give 0.8.
  return lower_is_closer ? std::max(held, offered) : std::min(held, offered);
}

// Keeps the larger distance and ignores a NaN offer; starting from 0.0, this yields the widest
// measured distance, or 0 if none was measured.
double widest(double held, double offered) {
  return std::isnan(offered) ? held : std::max(held, offered);
}

// Per-root gathering slot: score is the weakest edge seen so far, and used marks roots that at
// least one edge touches.
struct Accumulator {
  double score = 0;
  std::vector<std::uint32_t> members;
  bool used = false;
};

// The key distinct units are ordered by: structure, else bytes.
double isolationKey(const NearestMiss& miss) {
  return std::isnan(miss.structure) ? miss.bytes : miss.structure;
}

}  // namespace

void sortEchoPairs(std::vector<EdgeRow>& edges, std::span<const std::string_view> labels,
                   std::uint8_t channel) {
  const bool lower_is_closer = channelInfo(channel).lower_is_closer;
  std::stable_sort(edges.begin(), edges.end(), [&](const EdgeRow& a, const EdgeRow& b) {
    if (a.score != b.score) return lower_is_closer ? a.score < b.score : a.score > b.score;
    if (labels[a.lo] != labels[b.lo]) return labels[a.lo] < labels[b.lo];
    return labels[a.hi] < labels[b.hi];
  });
}

std::vector<EchoFamily> buildEchoFamilies(std::span<const EdgeRow> edges, std::size_t unit_count,
                                          const UnitTables& tables, std::uint8_t channel,
                                          std::uint64_t min_size) {
  const bool lower_is_closer = channelInfo(channel).lower_is_closer;
  std::vector<std::uint32_t> parent(unit_count);
  for (std::uint32_t u = 0; u < unit_count; ++u) parent[u] = u;
  // Union by smaller index: a family's root is its lowest unit.
  for (const EdgeRow& edge : edges) {
    std::uint32_t a = findRoot(parent, edge.lo);
    std::uint32_t b = findRoot(parent, edge.hi);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }

  std::vector<Accumulator> by_root(unit_count);
  // The first edge of a root sets its score outright; later edges can only weaken it.
  for (const EdgeRow& edge : edges) {
    Accumulator& acc = by_root[findRoot(parent, edge.lo)];
    acc.score = acc.used ? weakerScore(lower_is_closer, acc.score, edge.score) : edge.score;
    acc.used = true;
  }
  // Only units in a root touched by an edge become members, visited in index order before the
  // label sort below.
  for (std::uint32_t u = 0; u < unit_count; ++u) {
    Accumulator& acc = by_root[findRoot(parent, u)];
    if (acc.used) acc.members.push_back(u);
  }

  std::vector<EchoFamily> families;
  std::vector<std::uint32_t> family_of(unit_count, kNoFamily);
  for (Accumulator& acc : by_root) {
    // Families smaller than min_size are dropped here, and their members keep kNoFamily.
    if (!acc.used || acc.members.size() < min_size) continue;
    EchoFamily family;
    family.members = std::move(acc.members);
    std::stable_sort(family.members.begin(), family.members.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return tables.labels[a] < tables.labels[b]; });
    family.size = family.members.size();
    family.score = acc.score;
    // Distances start at 0 when the table exists, so widest can raise them, and at NaN when it
    // doesn't, which prints as nan in text.
    family.bytes = tables.byte_sketches.empty() ? kNaN : 0.0;
    family.structure = tables.silhouettes.empty() ? kNaN : 0.0;
    for (std::uint32_t member : family.members) family_of[member] = static_cast<std::uint32_t>(families.size());
    families.push_back(std::move(family));
  }
  // Frees the accumulators before the edge pass.
  by_root = {};

  for (const EdgeRow& edge : edges) {
    // Checking only edge.lo is enough: both ends of an edge share a root, and so a family.
    if (family_of[edge.lo] == kNoFamily) continue;
    EchoFamily& family = families[family_of[edge.lo]];
    if (!tables.byte_sketches.empty()) family.bytes = widest(family.bytes, edge.byte_distance);
    if (!tables.silhouettes.empty()) family.structure = widest(family.structure, edge.shape_distance);
  }
  for (EchoFamily& family : families) {
    std::uint64_t fewest = 0;
    bool any = false;
    for (std::uint32_t member : family.members) {
      if (member >= tables.line_counts.size()) continue;
      fewest = any ? std::min<std::uint64_t>(fewest, tables.line_counts[member]) : tables.line_counts[member];
      any = true;
    }
    // Every member beyond the first repeats at least the smallest member's line count, e.g. 3
    // members of 40, 55 and 70 lines give 2 × 40 = 80; members without a line count are skipped,
    // and with none the estimate is 0.
    family.repeated_lines = any ? (family.size - 1) * fewest : 0;
  }

  // Ties on repeated lines go to larger families, then to the first member's label, which is the
  // family's smallest label since members are sorted.
  std::stable_sort(families.begin(), families.end(), [&](const EchoFamily& a, const EchoFamily& b) {
    if (a.repeated_lines != b.repeated_lines) return a.repeated_lines > b.repeated_lines;
    if (a.size != b.size) return a.size > b.size;
    return tables.labels[a.members.front()] < tables.labels[b.members.front()];
  });
  return families;
}

NearestMiss findNearestMiss(const UnitTables& tables, std::span<const std::uint8_t> keep,
                            std::uint32_t unit) {
  NearestMiss best;
  best.unit = unit;
  const bool shapes = !tables.silhouettes.empty();
  const bool bytes = !tables.byte_sketches.empty();
  // With neither table nothing can be measured; the result keeps found false and both distances at
  // 1.0.
  if (!shapes && !bytes) return best;

  double best_structure = kInfinity;
  double best_bytes = kInfinity;
  // Scans only the units that both labels and keep cover.
  const std::size_t units = std::min(tables.labels.size(), keep.size());
  for (std::uint32_t other = 0; other < units; ++other) {
    if (other == unit || keep[other] != 1) continue;
    if (shapes) {
      auto s = sketchDistance(valuesOf(tables.silhouettes, unit), valuesOf(tables.silhouettes, other),
                              best_structure);
      // A candidate for which sketchDistance returns no value is skipped.
      if (!s) continue;
      double b = bytes ? sketchDistance(valuesOf(tables.byte_sketches, unit),
                                        valuesOf(tables.byte_sketches, other), 1.0)
                             .value_or(kNaN)
                       : kNaN;
      // Ties on structure go to the smaller byte distance, then the smaller label; a NaN byte
      // distance never wins a tie on bytes.
      bool better = *s < best_structure ||
                    (*s == best_structure &&
                     (b < best_bytes || (b == best_bytes && tables.labels[other] < tables.labels[best.nearest])));
      if (!better) continue;
      best_structure = *s;
      best_bytes = b;
      best.structure = *s;
      best.bytes = b;
    } else {
      auto b = sketchDistance(valuesOf(tables.byte_sketches, unit), valuesOf(tables.byte_sketches, other),
                              best_bytes);
      // Bytes only: a strict improvement is required, so among equal distances the lowest index,
      // seen first, stays.
      if (!b || !(*b < best_bytes)) continue;
      best_bytes = *b;
      best.bytes = *b;
      best.structure = kNaN;
    }
    best.nearest = other;
    best.found = true;
  }
  // No measurable neighbour: both distances are set to 1.0 and nearest stays 0, so readers must
  // check found.
  if (!best.found) {
    best.bytes = 1.0;
    best.structure = 1.0;
  }
  return best;
}

void nearestMissWorker(const NearestMissTask& task) {
  // Fills results[k] for units[k]; each task holds a disjoint slice, so no two workers write the
  // same slot.
  for (std::size_t k = 0; k < task.units.size(); ++k)
    task.results[k] = findNearestMiss(task.tables, task.keep, task.units[k]);
}

NearestMissSplit splitNearestMiss(std::size_t distinct, std::size_t units, unsigned processors) {
  NearestMissSplit split;
  split.share = distinct;
  std::uint64_t comparisons = 0;
  // The product saturates instead of wrapping, so a huge scope still counts as large.
  if (__builtin_mul_overflow(std::uint64_t{distinct}, std::uint64_t{units}, &comparisons))
    comparisons = std::numeric_limits<std::uint64_t>::max();
  const std::size_t usable = std::min<std::size_t>(processors, distinct);
  // Stays on one thread below kParallelNearestMiss comparisons or when fewer than two workers
  // could share the units, e.g. 100 distinct of 500 units is 50,000 comparisons, under the limit.
  if (comparisons < kParallelNearestMiss || usable < 2) return split;
  split.workers = static_cast<unsigned>(std::min<std::size_t>(usable, kMaxNearestMissWorkers));
  // Ceiling division, e.g. 100 distinct units on 16 workers give shares of 7; the 15th share holds
  // 2 units and the 16th is empty.
  split.share = (distinct + split.workers - 1) / split.workers;
  return split;
}

std::vector<NearestMiss> findDistinctUnits(std::span<const EdgeRow> edges,
                                           std::span<const std::uint8_t> keep,
                                           const UnitTables& tables, unsigned processors) {
  std::vector<std::uint8_t> marked(keep.size(), 0);
  // Marks every unit an edge touches; ends beyond keep's size are ignored.
  for (const EdgeRow& edge : edges) {
    if (edge.lo < marked.size()) marked[edge.lo] = 1;
    if (edge.hi < marked.size()) marked[edge.hi] = 1;
  }
  std::vector<std::uint32_t> distinct;
  // Distinct units are the admitted ones, keep equal to 1, that no edge touches, collected in
  // index order.
  for (std::uint32_t u = 0; u < keep.size(); ++u)
    if (keep[u] == 1 && !marked[u]) distinct.push_back(u);
  std::vector<NearestMiss> results(distinct.size());
  if (distinct.empty()) return results;

  const NearestMissSplit split = splitNearestMiss(distinct.size(), tables.labels.size(), processors);
  auto share = [&](std::size_t k) {
    // Clamping both ends lets trailing shares be empty without going out of range.
    const std::size_t first = std::min(distinct.size(), k * split.share);
    const std::size_t last = std::min(distinct.size(), first + split.share);
    nearestMissWorker(NearestMissTask{tables, keep, std::span(distinct).subspan(first, last - first),
                                      std::span(results).subspan(first, last - first)});
  };
  // runShares is used only when there are two or more workers.
  if (split.workers < 2)
    share(0);
  else
    runShares(split.workers, share);

  // Most isolated first by structure, else bytes; a NaN key goes after every number, and equal or
  // both-NaN keys fall back to label order.
  std::stable_sort(results.begin(), results.end(), [&](const NearestMiss& a, const NearestMiss& b) {
    double ka = isolationKey(a);
    double kb = isolationKey(b);
    if (ka != kb && !(std::isnan(ka) || std::isnan(kb))) return ka > kb;
    if (std::isnan(ka) != std::isnan(kb)) return std::isnan(kb);
    return tables.labels[a.unit] < tables.labels[b.unit];
  });
  return results;
}

std::vector<NearestMiss> findDistinctUnits(std::span<const EdgeRow> edges,
                                           std::span<const std::uint8_t> keep,
                                           const UnitTables& tables) {
  // Lets the search use every processor of the process as its worker limit.
  return findDistinctUnits(edges, keep, tables, processorCount());
}

}  // namespace sorvik
