/*
 * Runs the patterns verb, which only reports itself as not available.
 */
#include "match/patterns_verb.h"

#include "shell/not_available.h"

namespace sorvik {

Error runPatterns(VerbArgs) { failNotAvailable("patterns"); }

}  // namespace sorvik
