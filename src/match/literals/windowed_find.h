// A leftmost search over a long haystack in windows, with a look at the
// scan's stop between them: the finders' own loops never look at it, and
// their worst inputs (every position a candidate that fails late) run at
// some tens of MB/s. Without a stop it is one call of the finder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "match/scan_stop.h"

namespace sorvik {

// The starting positions of a search's first window, doubling up to the
// last size: a hit close by costs little more than one call of the finder,
// and a window costs about a millisecond at the finders' worst rates.
inline constexpr std::uint64_t kFirstFindWindowBytes = 4096;
inline constexpr std::uint64_t kFindWindowBytes = std::uint64_t{1} << 18;

// findInWindows with a stop; out of line, so that the calls without one
// stay what they were.
template <class Find>
[[gnu::noinline]] std::optional<std::uint64_t> findInChargedWindows(std::span<const std::uint8_t> haystack,
                                                                   std::uint64_t from, std::uint64_t reach,
                                                                   ScanStop& stop, Find find) {
  const std::uint64_t size = haystack.size();
  const std::uint64_t overlap = reach == 0 ? 0 : reach - 1;
  for (std::uint64_t window = kFirstFindWindowBytes;; window = std::min(2 * window, kFindWindowBytes)) {
    if (stop.stopped) return std::nullopt;
    if (from >= size || size - from <= window + overlap) {
      const std::optional<std::uint64_t> hit = find(haystack, from);
      stop.charge(size - std::min(from, size));
      return hit;
    }
    const std::uint64_t starts_end = from + window;
    // Every hit starting before `starts_end` fits this window; a later one
    // found here may not be the leftmost (a longer hit that starts earlier
    // may run past the window), so the next window decides it.
    const std::optional<std::uint64_t> hit = find(haystack.first(starts_end + overlap), from);
    const bool stop_now = stop.charge(window);
    if (hit && *hit < starts_end) return hit;
    if (stop_now) return std::nullopt;
    from = starts_end;
  }
}

// `find(haystack, from)` gives the least start at or after `from` of a hit
// that lies wholly inside the haystack it is given, and reads nothing
// outside it; no hit is longer than `reach` bytes. The answer is the same
// as find(haystack, from)'s, or none once the stop (may be null) is
// reached. Each window is charged whole, hit or not, since a finder may
// have read all of it (a set, for each of its literals): many searches
// that each end close by add up.
template <class Find>
[[gnu::always_inline]] inline std::optional<std::uint64_t> findInWindows(std::span<const std::uint8_t> haystack,
                                                                         std::uint64_t from, std::uint64_t reach,
                                                                         ScanStop* stop, Find find) {
  if (stop == nullptr) return find(haystack, from);
  // A haystack within one first window (a line, mostly) is searched whole.
  if (!stop->stopped && from < haystack.size() && haystack.size() - from <= kFirstFindWindowBytes) {
    const std::optional<std::uint64_t> hit = find(haystack, from);
    stop->charge(haystack.size() - from);
    return hit;
  }
  return findInChargedWindows(haystack, from, reach, *stop, find);
}

}  // namespace sorvik
