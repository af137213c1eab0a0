// The `quote` verb.
#pragma once

#include "shell/verb_table.h"

namespace sorvik {

Error runQuote(VerbArgs args);

}  // namespace sorvik
