/*
 * Reads POSIX clocks as nanoseconds: monotonic unsigned, wall clocks signed since the epoch, the
 * precise clock standing in where CLOCK_REALTIME_COARSE is undefined.
 */
#include "platform/clock.h"

#include <ctime>

namespace sorvik {

std::uint64_t monotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

namespace {
std::int64_t nanoseconds(const timespec& ts) {
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
}  // namespace

std::int64_t wallClockNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return nanoseconds(ts);
}

#if defined(CLOCK_REALTIME_COARSE)
std::int64_t coarseWallClockNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &ts);
  return nanoseconds(ts);
}

std::int64_t coarseWallClockResolutionNs() {
  timespec ts{};
  // A failed query gives zero, so fileTimeFloorNs subtracts nothing.
  if (::clock_getres(CLOCK_REALTIME_COARSE, &ts) != 0) return 0;
  return nanoseconds(ts);
}
#else
// Without a coarse clock file times come from the precise one.
std::int64_t coarseWallClockNs() { return wallClockNs(); }
std::int64_t coarseWallClockResolutionNs() {
  timespec ts{};
  if (::clock_getres(CLOCK_REALTIME, &ts) != 0) return 0;
  return nanoseconds(ts);
}
#endif

// One tick covers a lagging coarse stamp: a 4 ms tick at 100 ms gives 96 ms.
std::int64_t fileTimeFloorNs() { return coarseWallClockNs() - coarseWallClockResolutionNs(); }

}  // namespace sorvik
