/*
 * Compiles a verb's --matching patterns into one shared, immutable pattern set, ending the run
 * through reportPatternError when compilation or the allocation fails.
 */
#include "cli/matching_patterns.h"

#include <new>

#include "cli/usage_errors.h"

namespace sorvik {

std::shared_ptr<const Muster> compileMatchingOrExit(const KinshipOptions& options) {
  if (options.patterns.empty()) return nullptr;
  auto built = compileMatchingPatterns(matchingSpecOf(options));
  if (!built) reportPatternError(built.error());
  try {
    return std::make_shared<const Muster>(std::move(*built));
  } catch (const std::bad_alloc&) {
    reportPatternError(Error::OutOfMemory);
  }
}

}  // namespace sorvik
