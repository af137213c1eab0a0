#include "service/searcher/statistics_pass.h"

namespace sorvik {

// Until the measuring pass is built, a buffer counts as read whole and
// without matches.
BufferStatistics statisticsPass(const CompiledPattern&, const PrinterSettings&, std::string_view data,
                                std::span<const std::string_view>, const LiteralProbe&) {
  BufferStatistics statistics;
  statistics.bytes_searched = data.size();
  return statistics;
}

}  // namespace sorvik
