#include "cli/scope_exits.h"

#include "cli/usage_errors.h"

namespace sorvik {

void failUnitMatchNeedsMatching() {
  failUsage("--unit match needs --matching PATTERN (a window is a window around a hit)");
}

void exitIfScopeRefused(const ScopeRequest& request) {
  switch (scopeRefusal(request)) {
    case ScopeRefusal::UnitMatchNeedsMatching: failUnitMatchNeedsMatching();
    case ScopeRefusal::None: break;
  }
}

}  // namespace sorvik
