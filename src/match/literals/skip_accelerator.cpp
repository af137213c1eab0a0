/*
 * Fills a SkipAccelerator from a byte set in one pass over the 256 byte values, and hands the
 * search itself to whichever finder kernels are active. The pass counts members, gathers runs of
 * consecutive bytes into at most eight ranges, and sums the model's byte frequencies into the
 * rarity word.
 */
#include "match/literals/skip_accelerator.h"

#include <algorithm>

#include "match/literals/byte_model.h"
#include "match/literals/finder_kernels.h"

namespace sorvik {

SkipAccelerator makeSkipAccelerator(const ByteSet& set) {
  SkipAccelerator accelerator;
  accelerator.byte_set = set;
  std::uint32_t members = 0, runs = 0;
  std::uint64_t weight = 0;
  for (unsigned b = 0; b < 256; ++b) {
    if (!hasByte(set, static_cast<std::uint8_t>(b))) continue;
    ++members;
    // A byte the model never saw still costs something when it is searched for.
    weight += std::max<std::uint16_t>(byteFrequency[b], 1);
    // b - 1 is a member, so a run is already open and `runs` is at least 1. Runs keep being
    // counted past eight so that an over-full set is recognised, but only the first eight are
    // written.
    if (b > 0 && hasByte(set, static_cast<std::uint8_t>(b - 1))) {
      if (runs <= kMaxSkipRanges) accelerator.ranges[runs - 1].hi = static_cast<std::uint8_t>(b);
      continue;
    }
    ++runs;
    if (runs <= kMaxSkipRanges) accelerator.ranges[runs - 1] = {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(b)};
  }
  if (members == 1) {
    // Read here, before the ranges are cleared below.
    accelerator.single_byte = accelerator.ranges[0].lo;
    accelerator.is_single_byte = true;
  } else if (runs <= kMaxSkipRanges) {
    accelerator.range_count = static_cast<std::uint8_t>(runs);
  }
  if (runs > kMaxSkipRanges || members == 1) accelerator.ranges = {};
  if (weight == 0) {
    accelerator.rarity = 0xFFFF0000u;
  } else {
    std::uint32_t h = static_cast<std::uint32_t>(std::min<std::uint64_t>(weight, 65535));
    // Example: weight 300 gives 65535 / 300 = 218 in the high half and 300 in the low half. Every
    // member adds at least 1, so only an empty set reaches weight 0.
    accelerator.rarity = ((65535 / h) << 16) | h;
  }
  return accelerator;
}

std::optional<std::uint64_t> skipToClassByte(const SkipAccelerator& accelerator,
                                             std::span<const std::uint8_t> haystack, std::uint64_t from) {
  return activeFinderKernels().skip_to_class_byte(accelerator, haystack, from);
}

}  // namespace sorvik
