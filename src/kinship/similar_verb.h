// The `similar` verb.
#pragma once

#include "shell/verb_table.h"

namespace sorvik {

Error runSimilar(VerbArgs args);

}  // namespace sorvik
