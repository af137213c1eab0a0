/*
 * Routes the `pack` verb to failNotAvailable, ignoring its arguments.
 */
#include "codex/pack_verb.h"

#include "shell/not_available.h"

namespace sorvik {

Error runPack(VerbArgs) { failNotAvailable("pack"); }

}  // namespace sorvik
