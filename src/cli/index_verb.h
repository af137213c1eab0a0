// The `index` verb.
#pragma once

#include "cli/verb_table.h"

namespace sorvik {

Error runIndex(VerbArgs args);

}  // namespace sorvik
