/*
 * Builds a finder for a byte set by scoring its rarity from byte frequencies, then keeping either
 * its one byte or its runs of consecutive bytes, at most kMaxByteSetRuns of them.
 */
#include "regex/literals/byte_set_finder.h"

#include <algorithm>
#include <bit>

namespace sorvik {

ByteSetFinder makeByteSetFinder(const ByteSet& set, std::span<const std::uint16_t, 256> frequency) {
  ByteSetFinder finder;
  finder.set = set;
  unsigned count = 0;
  for (std::uint64_t word : set) count += static_cast<unsigned>(std::popcount(word));

  std::uint32_t sum = 0;
  for (unsigned b = 0; b < 256; ++b) {
    // Every byte counts at least 1, and the sum saturates at 65535.
    if (hasByte(set, static_cast<std::uint8_t>(b))) sum = std::min<std::uint32_t>(65535, sum + std::max<std::uint16_t>(frequency[b], 1));
  }
  // The low half holds the sum and the high half 65535 / sum: a sum of 100 gives 655. A sum of 0
  // arises only for an empty set.
  finder.rarity = sum | ((sum == 0 ? 65535u : 65535u / sum) << 16);

  if (count == 1) {
    for (unsigned b = 0; b < 256; ++b) {
      // The byte is stored offset by 256: 'a' (97) becomes 353.
      if (hasByte(set, static_cast<std::uint8_t>(b))) finder.single = static_cast<std::uint16_t>(256 + b);
    }
    return finder;
  }
  unsigned runs = 0;
  for (unsigned b = 0; b < 256;) {
    if (!hasByte(set, static_cast<std::uint8_t>(b))) {
      ++b;
      continue;
    }
    unsigned end = b;
    while (end < 255 && hasByte(set, static_cast<std::uint8_t>(end + 1))) ++end;
    // When there are too many runs, none are kept and range_count is 0.
    if (runs == kMaxByteSetRuns) {
      runs = 0;
      std::fill(std::begin(finder.ranges), std::end(finder.ranges), ByteSetRun{});
      break;
    }
    finder.ranges[runs++] = {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(end)};
    b = end + 1;
  }
  finder.range_count = static_cast<std::uint8_t>(runs);
  return finder;
}

}  // namespace sorvik
