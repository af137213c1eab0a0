// Clocks: monotonic time for phases and deadlines, wall time for stamps.
#pragma once

#include <cstdint>

namespace sorvik {

std::uint64_t monotonicNs();
// Nanoseconds since the Unix epoch.
std::int64_t wallClockNs();

// Milliseconds between two monotonicNs readings, `from` not after `to`.
inline double msBetween(std::uint64_t from, std::uint64_t to) { return static_cast<double>(to - from) / 1e6; }

}  // namespace sorvik
