// The greedy weighted maximum coverage of `pack`: files are picked one at a
// time, each the one that adds the most priced bits beyond what the earlier
// picks cover, until nothing worth the floor is left or enough are picked.
// Coverage is monotone and submodular in the picks, so the greedy answer
// holds at least 1 - 1/e of the best one of the same size.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "codex/pack_pricing.h"
#include "fingerprint/grade.h"

namespace sorvik {

struct PackCandidate {
  std::span<const double> coverage;  // one cell per aspect
  std::uint32_t file = 0;            // the caller's index: a path or document id
};

struct PackPick {
  double marginal = 0;    // priced bits added beyond the earlier picks
  double cumulative = 0;  // marginals up to and including this pick
  double solo = 0;        // priced bits the file covers on its own
  std::uint64_t explains = 0;  // bit i: aspect i is explained by this pick
  std::uint32_t file = 0;
};

// The sum of the aspects' weights.
double pricedTotal(std::span<const PackAspect> aspects);
// max(2% of the priced total, 0.25 bits): a pick must add at least this.
double packFloor(double priced_total);

// One candidate per priced text, file j for text j.
std::vector<PackCandidate> candidatesOf(const PackPricing& pricing);

// At most `max_picks` picks. Equal marginals go to the bytewise smaller path
// (`paths` is indexed by candidate file). An aspect counts as explained when
// the pick adds at least 15% of its marginal through it.
std::vector<PackPick> pickGreedyCover(std::span<const PackAspect> aspects,
                                      std::span<const PackCandidate> candidates,
                                      std::span<const std::string_view> paths, std::uint64_t max_picks,
                                      double floor);

// Bits as a share of the priced total; 0 without a positive total. A pick's
// coverage is its cumulative bits so shared, the answer's the last pick's.
double coverageShare(double bits, double priced_total);
// strong from 0.6, moderate from 0.4, weak from 0.22, else (NaN too) none.
Grade packCoverageGrade(double coverage);

}  // namespace sorvik
