// Where the running program's own executable file is.
#pragma once

#include <string>

#include "platform/result.h"

namespace sorvik {

// The absolute path of the running executable.
Result<std::string> selfExePath();

}  // namespace sorvik
