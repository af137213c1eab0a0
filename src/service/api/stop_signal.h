// How often the service's search looks at the host's stop signal between
// lines and matches; within one line the engines look every
// kScanStopStride units of their work (match/scan_stop.h).
#pragma once

#include <cstdint>

#include "platform/stop_signal.h"

namespace sorvik {

// How often the line search looks at the signal: once this many lines or
// bytes of lines passed since the last look, and every this many matches
// within lines, so that neither many cheap lines nor one line dense with
// matches outlives a deadline by much. A look reads the clock (some tens
// of nanoseconds), about 1% of a cheap search at this stride.
inline constexpr std::uint64_t kStopCheckLines = 16;
inline constexpr std::uint64_t kStopCheckBytes = 16 * 1024;
inline constexpr std::uint64_t kStopCheckSpans = 4096;

}  // namespace sorvik
