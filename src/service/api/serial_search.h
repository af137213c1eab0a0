// The candidates of a search, one after another on the calling thread,
// their lines handed to one consumer in candidate order.
#pragma once

#include <span>

#include "platform/error.h"
#include "regex/compiled_pattern.h"
#include "service/api/candidate_file.h"
#include "service/api/found_line.h"
#include "service/api/search_request.h"
#include "service/api/stop_signal.h"

namespace sorvik {

struct SerialOutcome {
  Error error = Error::None;  // OutOfMemory
  bool matched = false;       // some file handed on a line
};

// Ends early, without an error, when the consumer answers stop or the stop
// signal (may be null) is reached: between files and within them as the
// line search looks at it.
SerialOutcome searchCandidatesSerially(const CompiledPattern& pattern, const SearchRequest& request,
                                       std::span<const CandidateFile> candidates, const StopSignal* stop,
                                       LineConsumer consumer);

}  // namespace sorvik
