// Scope resolution on the matching road: the patterns run first, and only
// what they admit becomes a unit (the admitted files, the functions holding
// a matching line, or windows of lines around matching lines), fingerprinted
// live.
#pragma once

#include "artifacts/scope.h"

namespace sorvik {

// Errors: those of filterByMatching, OutOfMemory.
Result<ResolvedScope> resolveMatchingScope(const ScopeRequest& request, const MatchingSpec& spec);

}  // namespace sorvik
