// The `patterns` verb.
#pragma once

#include "shell/verb_table.h"

namespace sorvik {

Error runPatterns(VerbArgs args);

}  // namespace sorvik
