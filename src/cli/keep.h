// The client of the session daemon's answer cache (the keep): a query verb's
// finished answer is looked up before its handler runs and offered after.
// The keep only ever saves work: every failure on its road runs the verb as
// if there were no keep, and never changes the exit status.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/environment.h"
#include "cli/verb_args.h"

namespace sorvik {

enum class KeepOutcome : std::uint8_t { Hit, Miss, Off };

// On a hit the stored answer is replayed and the process exits with the
// stored status (this does not return). On a miss the answer capture is armed
// and an offer is pending.
KeepOutcome consultKeep(const EnvironmentMap& env, std::string_view verb, VerbArgs args);

// The end of a run: finishes the output and offers a pending capture with the
// exit status.
void offerToKeep(std::uint8_t status);

}  // namespace sorvik
