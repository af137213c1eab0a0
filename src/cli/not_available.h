// The answer of a verb or flag whose road this build does not have yet.
#pragma once

#include <string_view>

namespace sorvik {

// Prints "sorvik <verb>: not available in this build yet" and exits 2.
[[noreturn]] void failNotAvailable(std::string_view verb);

}  // namespace sorvik
