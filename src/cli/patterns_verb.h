// The `patterns` verb.
#pragma once

#include "cli/verb_args.h"

namespace sorvik {

Error runPatterns(VerbArgs args);

}  // namespace sorvik
