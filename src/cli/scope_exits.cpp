#include "cli/scope_exits.h"

#include <vector>

#include "cli/process_exit.h"
#include "cli/usage_errors.h"
#include "corpus/corpus_walk.h"
#include "corpus/walk_warnings.h"
#include "output/output.h"
#include "platform/fs.h"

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

void exitIfNoRootExists(std::span<const std::string_view> roots) {
  if (roots.empty()) return;
  std::vector<Error> errors;
  for (std::string_view root : roots) {
    // Spelled as the walk reads it: ".//" is the current directory.
    Result<FileStat> found = statPath(normalizeRoot(root));
    if (found) return;
    errors.push_back(found.error());
  }
  flushOutput();
  for (std::size_t i = 0; i < roots.size(); ++i) warnRootError(roots[i], errors[i]);
  exitProcess(2);
}

}  // namespace sorvik
