/*
 * Answers the status verb by reporting it as not available.
 */
#include "artifacts/status_verb.h"

#include "shell/not_available.h"

namespace sorvik {

Error runStatus(VerbArgs) { failNotAvailable("status"); }

}  // namespace sorvik
