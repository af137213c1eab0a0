// The candidates of a large search split into parts of about equal bytes,
// each searched on its own thread into a list of its own; the lists are
// handed on part by part, so the consumer sees the lines in the order the
// serial loop gives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/error.h"
#include "regex/compiled_pattern.h"
#include "service/api/candidate_file.h"
#include "service/api/found_line.h"
#include "service/api/search_request.h"
#include "service/api/stop_signal.h"

namespace sorvik {

// Candidates of at most this many bytes in all are searched serially: below
// it, starting threads costs more than it saves.
inline constexpr std::uint64_t kSerialSearchBytes = 0x3ffff;
inline constexpr std::size_t kMaxSearchParts = 16;

// The part boundaries: n + 1 indices into `candidates`, the first 0, the last
// the count, part i being [b[i], b[i + 1]). Empty when the search stays
// serial: few bytes, fewer than two processors or candidates, or no memory.
// Parts may be empty (one huge file leaves the later ones so).
std::vector<std::size_t> partitionSearchWork(std::span<const CandidateFile> candidates, unsigned processors);

struct ParallelOutcome {
  Error error = Error::None;  // OutOfMemory
  bool done = false;          // false: not split; the caller searches serially
  bool matched = false;       // some part handed on a line
};

// Searches the parts on up to kMaxSearchParts threads and hands their lines
// to the consumer on the calling thread. Workers look at the stop signal
// (may be null) between files and within them as the line search does, and
// a part stops once it holds the request's `max_results` lines; a part cut
// short is the last one handed on, so what the consumer gets is a prefix
// of the serial order.
ParallelOutcome searchCandidatesParallel(const CompiledPattern& pattern, const SearchRequest& request,
                                         std::span<const CandidateFile> candidates, const StopSignal* stop,
                                         LineConsumer consumer, unsigned processors);

}  // namespace sorvik
