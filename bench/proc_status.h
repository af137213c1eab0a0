// Memory figures of this process as the system counts them.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/fs.h"

namespace sorvik::bench {

// A "Vm...:" line of /proc/self/status ("VmRSS:", "VmHWM:") in MiB; 0 when
// it cannot be read.
inline double procStatusMib(std::string_view key) {
  Result<std::string> status = readWholeFile("/proc/self/status", 1u << 20);
  if (!status) return 0;
  std::size_t at = status->find(key);
  if (at == std::string::npos) return 0;
  return std::strtod(status->c_str() + at + key.size(), nullptr) / 1024.0;
}

}  // namespace sorvik::bench
