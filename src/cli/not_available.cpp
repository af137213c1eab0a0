/*
 * The usage exit for a verb this build cannot run yet, built by failUsage from three pieces.
 */
#include "cli/not_available.h"

#include "cli/usage_errors.h"

namespace sorvik {

void failNotAvailable(std::string_view verb) { failUsage("sorvik ", verb, ": not available in this build yet"); }

}  // namespace sorvik
