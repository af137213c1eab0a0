// The `pack` verb.
#pragma once

#include "cli/verb_table.h"

namespace sorvik {

Error runPack(VerbArgs args);

}  // namespace sorvik
