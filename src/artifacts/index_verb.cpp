/*
 * Gives the index verb an entry point that only reports it as not available.
 */
#include "artifacts/index_verb.h"

#include "shell/not_available.h"

namespace sorvik {

Error runIndex(VerbArgs) { failNotAvailable("index"); }

}  // namespace sorvik
