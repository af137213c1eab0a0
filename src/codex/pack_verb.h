// The `pack` verb.
#pragma once

#include "shell/verb_table.h"

namespace sorvik {

Error runPack(VerbArgs args);

}  // namespace sorvik
