// The consumer of serviceSearch: copies each result line into the cursor's
// result set until the host's cancel byte, deadline or result limit says
// enough. Runs only on the thread that called serviceSearch.
#pragma once

#include <cstdint>
#include <optional>

#include "service/api/found_line.h"
#include "service/api/result_set.h"
#include "service/api/stop_signal.h"

namespace sorvik {

struct ResultCollector {
  StopSignal stop;  // the host's deadline and cancel byte
  ResultSet* set = nullptr;
  std::optional<std::uint64_t> max_results;
  std::uint8_t stopped = 0;  // copying a line failed for lack of memory
};

// Keeps the line or not; answers true to stop the search. The line that
// reaches the result limit is kept.
bool collectResult(ResultCollector& collector, const FoundLine& line);

// collectResult as a line consumer.
LineConsumer collectorConsumer(ResultCollector& collector);

}  // namespace sorvik
