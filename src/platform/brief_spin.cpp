#include "platform/brief_spin.h"

#include "platform/clock.h"
#include "platform/threads.h"

namespace sorvik {
namespace {

// Pauses between two readings of the clock, which costs more than a pause
// on the processors whose pause is short.
constexpr std::uint32_t kPausesPerClockReading = 8;

}  // namespace

bool BriefSpin::pause() {
  if (pauses_ == 0) {
    until_ns_ = monotonicNs() + kBriefSpinNs;
  } else if (pauses_ % kPausesPerClockReading == 0 && monotonicNs() >= until_ns_) {
    return false;
  }
  ++pauses_;
  spinPause();
  return true;
}

}  // namespace sorvik
