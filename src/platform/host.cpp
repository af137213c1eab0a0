/*
 * Host name and physical memory size from the system, empty or zero when either is unavailable.
 */
#include "platform/host.h"

#include <cstring>
#include <unistd.h>

namespace sorvik {

std::string computerName() {
  char name[257] = {};
  // The zeroed byte held back from gethostname stays NUL, so strnlen stops inside the buffer even
  // when a truncated name lacks its terminator.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return std::string(name, ::strnlen(name, sizeof name - 1));
}

std::uint64_t physicalMemoryBytes() {
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

}  // namespace sorvik
