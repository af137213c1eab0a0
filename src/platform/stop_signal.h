// What ends a search early on the host's behalf: its cancel byte and its
// deadline. Neither is an error: the search returns what it found so far.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/clock.h"

namespace sorvik {

struct StopSignal {
  // The host's byte; it may set bit 0 from another thread at any time.
  const unsigned char* cancel = nullptr;
  std::uint64_t deadline_ns = 0;  // on the monotonic clock
  bool has_deadline = false;

  bool cancelled() const {
    if (cancel == nullptr) return false;
    // The host owns the byte and writes it concurrently: read it atomically.
    return (std::atomic_ref<unsigned char>(const_cast<unsigned char&>(*cancel)).load(std::memory_order_relaxed) &
            1) != 0;
  }
  bool pastDeadline() const { return has_deadline && monotonicNs() >= deadline_ns; }
  bool reached() const { return cancelled() || pastDeadline(); }
};

// A deadline `timeout_ns` from now; none for 0, and none when it lies past
// the clock's range (a timeout of centuries).
StopSignal makeStopSignal(const unsigned char* cancel, std::uint64_t timeout_ns);

}  // namespace sorvik
