#include "platform/host.h"

#include <cstring>
#include <unistd.h>

namespace sorvik {

std::string computerName() {
  char name[257] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return std::string(name, ::strnlen(name, sizeof name - 1));
}

}  // namespace sorvik
