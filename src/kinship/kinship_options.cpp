/*
 * Builds the starting options of the two kinship verbs and reads rules off the filled record:
 * non-file units move to the shapes channel unless one was named, the line floor defaults by unit
 * kind, all-pairs mode needs 1 to 64 patterns, pattern switches are copied into a filter spec, and
 * pool sizes are multiplied without wrapping.
 */
#include "kinship/kinship_options.h"

#include <limits>

#include "kinship/channels.h"

namespace sorvik {

KinshipOptions similarDefaults() { return KinshipOptions{}; }

KinshipOptions echoesDefaults() {
  KinshipOptions options;
  options.top = 50;
  options.channel = channel::kTwins;
  return options;
}

void applyUnitChannelRule(KinshipOptions& options) {
  if (options.unit != UnitKind::File && !options.channel_given) options.channel = channel::kShapes;
}

std::uint64_t effectiveMinLines(const KinshipOptions& options) {
  if (options.min_lines) return *options.min_lines;
  return options.unit == UnitKind::File ? 0 : 5;
}

bool allPairsWanted(const KinshipOptions& options) {
  return !options.patterns.empty() && options.patterns.size() <= 64;
}

MatchingSpec matchingSpecOf(const KinshipOptions& options) {
  MatchingSpec spec;
  spec.patterns = options.patterns;
  spec.context_lines = options.context;
  spec.match_all = options.match_all;
  spec.fixed_strings = options.fixed_strings;
  spec.ignore_case = options.ignore_case;
  spec.muster = options.muster;
  return spec;
}

std::uint64_t saturatingProduct(std::uint64_t top, std::uint64_t factor) {
  std::uint64_t product = 0;
  // __builtin_mul_overflow flags the wrap, so top = 2^63 with factor 4 yields the u64 maximum
  // rather than 0.
  if (__builtin_mul_overflow(top, factor, &product)) return std::numeric_limits<std::uint64_t>::max();
  return product;
}

}  // namespace sorvik
