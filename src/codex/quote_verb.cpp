/*
 * Routes the `quote` verb to failNotAvailable, ignoring its arguments.
 */
#include "codex/quote_verb.h"

#include "shell/not_available.h"

namespace sorvik {

Error runQuote(VerbArgs) { failNotAvailable("quote"); }

}  // namespace sorvik
