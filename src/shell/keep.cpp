#include "shell/keep.h"

#include "shell/output.h"

namespace sorvik {

// No daemon client in this build: every query runs its handler.
KeepOutcome consultKeep(const EnvironmentMap&, std::string_view, VerbArgs) { return KeepOutcome::Off; }

void offerToKeep(std::uint8_t) { finishOutput(); }

}  // namespace sorvik
