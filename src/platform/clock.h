// Clocks: monotonic time for phases and deadlines, wall time for stamps.
#pragma once

#include <cstdint>

namespace sorvik {

std::uint64_t monotonicNs();
// Nanoseconds since the Unix epoch.
std::int64_t wallClockNs();

}  // namespace sorvik
