// Opening and closing a handle: serviceOpen, deinitWarmCorpus and
// serviceVersion are defined beside this header.
#pragma once

#include "platform/error.h"

namespace sorvik {

// The code of a failed load: -4 for a pattern the engine refuses, -2 for
// memory, time and budget, -3 for anything else.
int openCodeOf(Error error);

}  // namespace sorvik
