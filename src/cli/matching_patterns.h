// The --matching patterns of a query verb, compiled once on the command
// line so that a pattern the engine refuses ends the run with its usage
// exit before any file is read.
#pragma once

#include <memory>

#include "kinship/kinship_options.h"

namespace sorvik {

// Null without patterns; otherwise the pattern set, or the run ends through
// reportPatternError (status 2).
std::shared_ptr<const Muster> compileMatchingOrExit(const KinshipOptions& options);

}  // namespace sorvik
