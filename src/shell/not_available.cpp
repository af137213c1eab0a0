/*
 * Fails a verb with a usage error saying this build lacks it.
 */
#include "shell/not_available.h"

#include "shell/usage_errors.h"

namespace sorvik {

void failNotAvailable(std::string_view verb) { failUsage("sorvik ", verb, ": not available in this build yet"); }

}  // namespace sorvik
