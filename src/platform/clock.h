// Clocks: monotonic time for phases and deadlines, wall time for stamps.
#pragma once

#include <cstdint>

namespace sorvik {

std::uint64_t monotonicNs();
// Nanoseconds since the Unix epoch.
std::int64_t wallClockNs();
// The kernel's coarse real-time clock, which stamps file times: it runs up
// to one tick behind wallClockNs, so a file written just after a precise
// reading can carry an earlier time.
std::int64_t coarseWallClockNs();
// One tick of the coarse clock.
std::int64_t coarseWallClockResolutionNs();
// A wall-clock instant that no file written after this call can carry a
// time before: the coarse clock less one tick. Files whose times are both
// strictly earlier were last written before the call.
std::int64_t fileTimeFloorNs();

// Milliseconds between two monotonicNs readings, `from` not after `to`.
inline double msBetween(std::uint64_t from, std::uint64_t to) { return static_cast<double>(to - from) / 1e6; }

}  // namespace sorvik
