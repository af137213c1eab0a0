#include "cli/scope_exits.h"

#include <string>
#include <vector>

#include "cli/process_exit.h"
#include "cli/usage_errors.h"
#include "config/state_dir.h"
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

namespace {

bool currentDirectoryRemoved() {
  Result<std::string> cwd = currentDirectory();
  return !cwd && cwd.error() == Error::FileNotFound;
}

// Spelled as the walk reads it: ".//" is the current directory. A removed
// current directory still stats as a directory, so one the root leads to
// is taken for what it is.
Error rootError(std::string_view root, bool cwd_removed) {
  const std::string_view walked = normalizeRoot(root);
  Result<FileStat> found = statPath(walked);
  if (!found) return found.error();
  if (cwd_removed && sameFile(walked, ".")) return Error::FileNotFound;
  return Error::None;
}

void exitIfNoneExists(std::span<const std::string_view> roots, bool cwd_removed) {
  std::vector<Error> errors;
  for (std::string_view root : roots) {
    Error error = rootError(root, cwd_removed);
    if (!failed(error)) return;
    errors.push_back(error);
  }
  flushOutput();
  // A root spelled "./" reaches here as the empty path.
  for (std::size_t i = 0; i < roots.size(); ++i) warnRootError(roots[i].empty() ? "." : roots[i], errors[i]);
  exitProcess(2);
}

}  // namespace

void exitIfNoRootExists(std::span<const std::string_view> roots) {
  if (roots.empty()) {
    exitIfImplicitRootsGone();
    return;
  }
  exitIfNoneExists(roots, currentDirectoryRemoved());
}

void exitIfImplicitRootsGone() {
  if (!currentDirectoryRemoved()) return;
  // A charter that cannot be read is the verb's to report.
  Result<std::vector<std::string>> resolved = resolveCorpusRoots();
  if (!resolved || resolved->empty()) return;
  std::vector<std::string_view> roots(resolved->begin(), resolved->end());
  exitIfNoneExists(roots, true);
}

}  // namespace sorvik
