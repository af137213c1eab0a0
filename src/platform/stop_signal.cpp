/*
 * Builds a StopSignal from the host's cancel byte and a relative timeout.
 */
#include "platform/stop_signal.h"

namespace sorvik {

StopSignal makeStopSignal(const unsigned char* cancel, std::uint64_t timeout_ns) {
  StopSignal signal;
  signal.cancel = cancel;
  if (timeout_ns != 0) {
    std::uint64_t deadline = 0;
    // An overflowing sum leaves has_deadline false, so only cancel stops the search.
    if (!__builtin_add_overflow(monotonicNs(), timeout_ns, &deadline)) {
      signal.deadline_ns = deadline;
      signal.has_deadline = true;
    }
  }
  return signal;
}

}  // namespace sorvik
