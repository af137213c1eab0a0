#include "cli/patterns_verb.h"

#include "cli/not_available.h"

namespace sorvik {

Error runPatterns(VerbArgs) { failNotAvailable("patterns"); }

}  // namespace sorvik
