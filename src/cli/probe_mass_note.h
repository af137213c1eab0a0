// The answer to a probe too small to fingerprint on its channel: a note that
// says so and what to ask instead, never rows whose distances are sample
// arithmetic (a false identical is worse than no row).
#pragma once

#include <span>

#include "kinship/kinship_options.h"
#include "kinship/probe_scoring.h"

namespace sorvik {

// The note, the next steps when hints are on, and status 1: no row.
[[noreturn]] void answerProbeTooSmall(const KinshipOptions& options, const SimilarProbe& probe,
                                      std::span<const MassShortfall> shortfalls);

}  // namespace sorvik
