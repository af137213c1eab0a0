// The usage exit of a scope request that cannot be resolved.
#pragma once

#include "artifacts/scope.h"

namespace sorvik {

// "--unit match needs --matching PATTERN (a window is a window around a
// hit)" and exit status 2.
[[noreturn]] void failUnitMatchNeedsMatching();

// Ends the run through the usage exit when the request asks for match
// units without patterns. Returns when the request can be resolved.
void exitIfScopeRefused(const ScopeRequest& request);

}  // namespace sorvik
