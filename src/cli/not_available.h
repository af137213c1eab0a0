// The answer of a verb or flag whose road this build does not have yet.
#pragma once

#include <string_view>

#include "artifacts/scope.h"

namespace sorvik {

// Prints "sorvik <verb>: not available in this build yet" and exits 2.
[[noreturn]] void failNotAvailable(std::string_view verb);

// "--unit match needs --matching PATTERN (a window is a window around a
// hit)" and exit status 2.
[[noreturn]] void failUnitMatchNeedsMatching();

// Ends the run through the usage exit when the request asks for match
// units without patterns. Returns when the request can be resolved.
void exitIfScopeRefused(const ScopeRequest& request);

}  // namespace sorvik
