// How a long scan of one buffer hears the host's stop signal. The engines
// charge their work to a ScanStop as they go (bytes for the automata and
// the literal finders, thread steps for the NFA), and it reads the signal
// once kScanStopStride units passed since its last look, so that one long
// line cannot outlive a deadline by much. The count runs on across calls:
// many short searches from successive offsets of one line add up as one
// long one would. Once the signal is reached the stop stays set and every
// later charge answers true; an engine then ends at once with no match
// (or unknown), and its caller reads `stopped` to tell that from a real
// answer. One search thread owns one; the engines borrow it through their
// scratch, where null means no stop and costs nothing.
#pragma once

#include <cstdint>

#include "platform/stop_signal.h"

namespace sorvik {

// About 64 KiB of an automaton's bytes (tens of microseconds) or as many
// NFA thread steps (about a millisecond) between two looks; a look reads
// the clock, tens of nanoseconds.
inline constexpr std::uint64_t kScanStopStride = std::uint64_t{1} << 16;

struct ScanStop {
  const StopSignal* signal = nullptr;
  std::uint64_t room = kScanStopStride;  // units left before the next look
  bool stopped = false;

  // Charges `units` of work; true when the scan must end.
  bool charge(std::uint64_t units) {
    if (units < room) {
      room -= units;
      return false;
    }
    return look();
  }

  // Reads the signal now; true once it was reached.
  bool look();
};

// A byte loop's account with the stop: the loop calls due() once it
// reaches `bound`. Each stretch up to a bound is charged before it is
// scanned, so a scan that ends early (at a match) has paid for it all and
// many short scans add up; the stretches start at 4 KiB and double, so
// that a scan ending close by pays little more than it passed. A loop
// written over an account type tests `kCharges` first: with NoScanAccount
// the test folds away and the loop is the one it was without any stop.
class ScanAccount {
 public:
  static constexpr bool kCharges = true;
  ScanAccount(ScanStop* stop, std::uint64_t position, std::uint64_t end) : bound(end), stop_(stop) {
    if (stop != nullptr) reserve(position, end);
  }

  // Charges the next stretch from `position`, at the bound; true when the
  // scan must end.
  bool due(std::uint64_t position, std::uint64_t end) { return reserve(position, end); }

  std::uint64_t bound;

 private:
  bool reserve(std::uint64_t position, std::uint64_t end) {
    const std::uint64_t stretch = end - position < stretch_ ? end - position : stretch_;
    if (stretch_ < kScanStopStride) stretch_ *= 2;
    const bool stop = stop_->charge(stretch);
    // A reached stop leaves no room: the loop calls due() at once.
    bound = stop ? position : position + stretch;
    return stop;
  }

  ScanStop* stop_;
  std::uint64_t stretch_ = 4096;
};

// The account of a scan that no stop cuts.
struct NoScanAccount {
  static constexpr bool kCharges = false;
  NoScanAccount(ScanStop*, std::uint64_t, std::uint64_t end) : bound(end) {}
  bool due(std::uint64_t, std::uint64_t) { return false; }
  std::uint64_t bound;
};

// Whether a scan borrowing `stop` (may be null) was cut.
inline bool scanStopped(const ScanStop* stop) { return stop != nullptr && stop->stopped; }

}  // namespace sorvik
