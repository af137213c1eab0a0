// The `status` verb.
#pragma once

#include "cli/verb_args.h"

namespace sorvik {

Error runStatus(VerbArgs args);

}  // namespace sorvik
