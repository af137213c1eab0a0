// The `status` verb.
#pragma once

#include "cli/verb_table.h"

namespace sorvik {

Error runStatus(VerbArgs args);

}  // namespace sorvik
