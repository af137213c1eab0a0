// The `pack` verb.
#pragma once

#include "cli/verb_args.h"

namespace sorvik {

Error runPack(VerbArgs args);

}  // namespace sorvik
