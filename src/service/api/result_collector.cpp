/*
 * Copies each found line into the collector's set, and stops on an earlier copy failure, the
 * host's stop signal or the result limit.
 */
#include "service/api/result_collector.h"

namespace sorvik {

bool collectResult(ResultCollector& collector, const FoundLine& line) {
  if (collector.stopped) return true;
  if (collector.stop.reached()) return true;
  // A failed copy latches stopped, so later lines stop without a new attempt.
  if (!keepLine(*collector.set, line)) {
    collector.stopped = 1;
    return true;
  }
  return collector.max_results && collector.set->lines.size() >= *collector.max_results;
}

LineConsumer collectorConsumer(ResultCollector& collector) {
  LineConsumer consumer;
  consumer.take = [](void* context, const FoundLine& line) {
    return collectResult(*static_cast<ResultCollector*>(context), line);
  };
  consumer.context = &collector;
  return consumer;
}

}  // namespace sorvik
