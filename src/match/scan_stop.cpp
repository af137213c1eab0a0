#include "match/scan_stop.h"

namespace sorvik {

bool ScanStop::look() {
  stopped = stopped || (signal != nullptr && signal->reached());
  // Once stopped, every charge comes back here.
  room = stopped ? 0 : kScanStopStride;
  return stopped;
}

}  // namespace sorvik
