// The `patterns` verb.
#pragma once

#include "cli/verb_table.h"

namespace sorvik {

Error runPatterns(VerbArgs args);

}  // namespace sorvik
