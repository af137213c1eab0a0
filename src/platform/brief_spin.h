// The spin of a thread that waits for work before it sleeps. Spinning
// catches work that comes within about what a futex wake and the sleeper's
// return cost, with no system call on either side; past that, every pause
// is a core burnt that the host may want, so the waiter sleeps. The bound
// is time, not a count of pauses: a pause costs a few cycles on some
// processors and over a hundred nanoseconds on others (and inside virtual
// machines).
#pragma once

#include <cstdint>

namespace sorvik {

inline constexpr std::uint64_t kBriefSpinNs = 5'000;

class BriefSpin {
 public:
  // Pauses once and answers true while the spin lasts; false, without
  // pausing, once kBriefSpinNs have passed since the first pause: the
  // caller then sleeps, and calls reset() when it wakes.
  bool pause();
  void reset() { pauses_ = 0; }

 private:
  std::uint32_t pauses_ = 0;
  std::uint64_t until_ns_ = 0;
};

}  // namespace sorvik
