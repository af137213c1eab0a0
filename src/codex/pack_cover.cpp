/*
 * Runs the greedy cover over candidate rows of per-aspect coverages. Each aspect's covered level
 * is the highest coverage any earlier pick had for it, and a candidate's marginal is its weighted
 * gain above those levels. Every round rescans all remaining candidates, so a round costs
 * candidates times aspects. The round then takes the best candidate, raises the covered levels and
 * removes the pick by swapping in the last candidate. The floor and the pick limit end the rounds.
 */
#include "codex/pack_cover.h"

#include <algorithm>

namespace sorvik {
namespace {

// For a small total the bits floor wins, e.g. a 10-bit total gives max(0.2, 0.25) = 0.25.
constexpr double kFloorShare = 0.02;
constexpr double kFloorBits = 0.25;
constexpr double kExplainShare = 0.15;

// What the candidate adds over the covered vector, in bits.
double marginalOf(std::span<const PackAspect> aspects, std::span<const double> coverage,
                  std::span<const double> covered) {
  // Only aspects where the candidate exceeds the covered level count, so a candidate at or below
  // every level adds 0.
  double bits = 0;
  for (std::size_t i = 0; i < aspects.size(); ++i)
    if (coverage[i] > covered[i]) bits += (coverage[i] - covered[i]) * aspects[i].weight;
  return bits;
}

}  // namespace

double pricedTotal(std::span<const PackAspect> aspects) {
  double total = 0;
  for (const PackAspect& aspect : aspects) total += aspect.weight;
  return total;
}

double packFloor(double priced_total) { return std::max(kFloorShare * priced_total, kFloorBits); }

std::vector<PackCandidate> candidatesOf(const PackPricing& pricing) {
  std::vector<PackCandidate> candidates(pricing.candidates);
  for (std::size_t j = 0; j < candidates.size(); ++j)
    candidates[j] = PackCandidate{pricing.row(j), static_cast<std::uint32_t>(j)};
  return candidates;
}

std::vector<PackPick> pickGreedyCover(std::span<const PackAspect> aspects,
                                      std::span<const PackCandidate> candidates,
                                      std::span<const std::string_view> paths, std::uint64_t max_picks,
                                      double floor) {
  std::vector<PackPick> picks;
  std::vector<PackCandidate> remaining(candidates.begin(), candidates.end());
  std::vector<double> covered(aspects.size(), 0.0);
  const std::uint64_t limit = std::min<std::uint64_t>(max_picks, remaining.size());
  double cumulative = 0;
  while (picks.size() < limit) {
    std::size_t best = 0;
    double best_bits = 0;
    for (std::size_t k = 0; k < remaining.size(); ++k) {
      const double bits = marginalOf(aspects, remaining[k].coverage, covered);
      // A tie only counts with positive bits, so zero-marginal candidates never displace the first
      // one.
      const bool tie = bits == best_bits && bits > 0 && paths[remaining[k].file] < paths[remaining[best].file];
      if (bits > best_bits || tie) {
        best = k;
        best_bits = bits;
      }
    }
    // Also stops when best_bits stays 0, such as when no candidate exceeds any covered level, even
    // with a zero floor.
    if (floor > best_bits || best_bits <= 0) break;

    const PackCandidate pick = remaining[best];
    PackPick row;
    row.marginal = best_bits;
    row.file = pick.file;
    for (std::size_t i = 0; i < aspects.size(); ++i) {
      row.solo += aspects[i].weight * pick.coverage[i];
      if (pick.coverage[i] <= covered[i]) continue;
      const double gain = (pick.coverage[i] - covered[i]) * aspects[i].weight;
      // Aspects at index 64 or above still raise the covered levels but cannot set a bit in the
      // 64-bit mask.
      if (i < kPackAspectLimit && gain >= kExplainShare * best_bits) row.explains |= std::uint64_t{1} << i;
      covered[i] = pick.coverage[i];
    }
    cumulative += best_bits;
    row.cumulative = cumulative;
    picks.push_back(row);

    // Swap-and-pop removes the pick in constant time. It changes the order of remaining, and equal
    // marginals are settled by path.
    remaining[best] = remaining.back();
    remaining.pop_back();
  }
  return picks;
}

double coverageShare(double bits, double priced_total) { return priced_total > 0 ? bits / priced_total : 0.0; }

Grade packCoverageGrade(double coverage) { return gradeOf(channel::kPack, coverage); }

}  // namespace sorvik
