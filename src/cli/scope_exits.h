// The exits of a scope that cannot be resolved: a request the verb refuses,
// and ROOT arguments none of which exists.
#pragma once

#include <span>
#include <string_view>

#include "artifacts/scope.h"

namespace sorvik {

// "--unit match needs --matching PATTERN (a window is a window around a
// hit)" and exit status 2.
[[noreturn]] void failUnitMatchNeedsMatching();

// Ends the run through the usage exit when the request asks for match
// units without patterns. Returns when the request can be resolved.
void exitIfScopeRefused(const ScopeRequest& request);

// When ROOT arguments were named and not one of them exists, a mistyped
// path must not read as an answer about the code: each root's path error
// ("sorvik: <root>: No such file or directory (os error 2)") and status 2.
// Returns when one exists; the walk notes the others. Without ROOT
// arguments, the implicit roots are judged alike (exitIfImplicitRootsGone).
void exitIfNoRootExists(std::span<const std::string_view> roots);

// A current directory removed after it was entered still opens, empty: the
// roots a verb walks without ROOT arguments (".", or those of VOKA_ROOTS or
// the charter) then name nothing, and the run ends as for a ROOT that does
// not exist, naming them. Returns at once while the current directory
// exists, so that every other run is left as it was.
void exitIfImplicitRootsGone();

}  // namespace sorvik
