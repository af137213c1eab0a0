/*
 * Runs the line search over each candidate in order, and reuses one scratch and one set of buffers
 * across files. It stops at the first error, a consumer stop or the stop signal.
 */
#include "service/api/serial_search.h"

#include "service/api/line_search.h"

namespace sorvik {

SerialOutcome searchCandidatesSerially(const CompiledPattern& pattern, const SearchRequest& request,
                                       std::span<const CandidateFile> candidates, const StopSignal* stop,
                                       LineConsumer consumer) {
  SerialOutcome outcome;
  Result<std::optional<SearchScratch>> scratch = initSearchScratch(pattern);
  if (!scratch) {
    outcome.error = scratch.error();
    return outcome;
  }
  // An empty optional from initSearchScratch passes a null engine to the line search.
  SearchScratch* engine = scratch->has_value() ? &**scratch : nullptr;
  LineSearchBuffers buffers(request.allocator);
  for (const CandidateFile& file : candidates) {
    if (stop != nullptr && stop->reached()) break;
    const FileLinesOutcome lines =
        searchFileLines(pattern, engine, buffers, request, stop, file.path, file.content, consumer);
    // matched stays true once any file has yielded a line, even if a later file fails.
    outcome.matched = outcome.matched || lines.yielded;
    if (failed(lines.error)) {
      outcome.error = lines.error;
      break;
    }
    if (lines.stop) break;
  }
  return outcome;
}

}  // namespace sorvik
