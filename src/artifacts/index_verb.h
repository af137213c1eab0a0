// The `index` verb.
#pragma once

#include "shell/verb_table.h"

namespace sorvik {

Error runIndex(VerbArgs args);

}  // namespace sorvik
