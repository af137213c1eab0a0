// The `index` verb.
#pragma once

#include "cli/verb_args.h"

namespace sorvik {

Error runIndex(VerbArgs args);

}  // namespace sorvik
