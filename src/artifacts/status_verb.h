// The `status` verb.
#pragma once

#include "shell/verb_table.h"

namespace sorvik {

Error runStatus(VerbArgs args);

}  // namespace sorvik
