// The `echoes` verb.
#pragma once

#include "shell/verb_table.h"

namespace sorvik {

Error runEchoes(VerbArgs args);

}  // namespace sorvik
