// The name of the computer the program runs on.
#pragma once

#include <string>

namespace sorvik {

// The host name, at most 256 bytes; empty when the system gives none.
std::string computerName();

}  // namespace sorvik
