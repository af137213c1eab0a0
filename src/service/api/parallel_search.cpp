/*
 * Searches the candidate files on several threads while keeping the order a serial search would
 * hand lines on in. partitionSearchWork cuts the sorted list into contiguous parts of about equal
 * byte totals. Each SearchWorker runs searchFileLines over its own part and keeps the result lines
 * in its own arena and array, so workers share no mutable state. Once runShares returns, the kept
 * lines are handed to the host's consumer part by part, in list order.
 */
#include "service/api/parallel_search.h"

#include <algorithm>
#include <deque>
#include <new>

#include "platform/threads.h"
#include "service/api/line_search.h"
#include "service/api/result_arena.h"
#include "service/api/service_allocator.h"

namespace sorvik {
namespace {

// A result line a worker keeps: path and line bytes stay in the corpus, the
// spans are copied into the worker's arena.
struct KeptLine {
  std::string_view path;
  std::uint64_t line_number = 0;
  std::span<const std::uint8_t> line;
  const SpanPair* spans = nullptr;
  std::size_t span_count = 0;
  std::uint8_t is_context = 0;
};

// Each worker is reached only through its own part index and keeps its spans in its own arena.
struct SearchWorker {
  SearchWorker(std::span<const CandidateFile> part, const SearchRequest& request)
      : files(part), max_results(request.max_results), arena(request.allocator), lines(request.allocator) {}

  std::span<const CandidateFile> files;
  std::uint64_t max_results;  // 0: none
  ResultArena arena;
  GrowArray<KeptLine> lines;
  Error error = Error::None;
  bool out_of_memory = false;
  bool stopped = false;  // the stop signal or max_results cut the part short

  // Answers stop when memory runs out, or once the part holds as many lines
  // as the whole search may hand on.
  bool keep(const FoundLine& line) {
    KeptLine kept{line.path, line.line_number, line.line, nullptr, line.spans.size(), line.is_context};
    if (!line.spans.empty()) {
      kept.spans = static_cast<const SpanPair*>(
          arena.copy(line.spans.data(), line.spans.size_bytes(), alignof(SpanPair)));
      if (kept.spans == nullptr) out_of_memory = true;
    }
    if (!out_of_memory && !lines.push(kept)) out_of_memory = true;
    return out_of_memory || (max_results != 0 && lines.size() >= max_results);
  }
  LineConsumer consumer() {
    LineConsumer out;
    // A captureless lambda converts to the plain function pointer, and the worker's address rides
    // along as context, so a worker must not move while it is being searched.
    out.take = [](void* context, const FoundLine& line) { return static_cast<SearchWorker*>(context)->keep(line); };
    out.context = this;
    return out;
  }
};

void searchPart(const CompiledPattern& pattern, const SearchRequest& request, const StopSignal* stop,
                SearchWorker& worker) {
  Result<std::optional<SearchScratch>> scratch = initSearchScratch(pattern);
  if (!scratch) {
    worker.error = scratch.error();
    return;
  }
  // A plain literal gets no scratch, so the line search runs with a null engine.
  SearchScratch* engine = scratch->has_value() ? &**scratch : nullptr;
  LineSearchBuffers buffers(request.allocator);
  for (const CandidateFile& file : worker.files) {
    // The signal is also checked before each file, so parts that are not yet started end at once.
    if (stop != nullptr && stop->reached()) {
      worker.stopped = true;
      return;
    }
    const FileLinesOutcome lines =
        searchFileLines(pattern, engine, buffers, request, stop, file.path, file.content, worker.consumer());
    // This is checked first, because a failed keep reaches searchFileLines only as the consumer
    // answering stop.
    if (worker.out_of_memory) {
      worker.error = Error::OutOfMemory;
      return;
    }
    if (failed(lines.error)) {
      worker.error = lines.error;
      return;
    }
    if (lines.stop) {
      worker.stopped = true;
      return;
    }
  }
}

}  // namespace

std::vector<std::size_t> partitionSearchWork(std::span<const CandidateFile> candidates, unsigned processors) {
  std::uint64_t total = 0;
  for (const CandidateFile& file : candidates) total += file.content.size();
  // Too little work, or fewer than two parts, answers empty, and the caller then gets an outcome
  // with done false.
  if (total <= kSerialSearchBytes) return {};
  const std::size_t k = std::min<std::size_t>(processors, candidates.size());
  if (k < 2) return {};
  const std::size_t n = std::min(k, kMaxSearchParts);
  std::vector<std::size_t> bounds;
  try {
    bounds.assign(n + 1, candidates.size());
  } catch (const std::bad_alloc&) {
    return {};
  }
  bounds[0] = 0;
  // For example, four files of 10 bytes cut into two parts give share 20. Running reaches 20 at
  // j=2 and 40 at j=4, so the bounds are {0, 2, 4}.
  const std::uint64_t share = total / n;
  std::uint64_t running = 0;
  std::size_t set = 0;
  for (std::size_t j = 1; j <= candidates.size() && set < n; ++j) {
    running += candidates[j - 1].content.size();
    if (running >= share * (set + 1)) bounds[++set] = j;
  }
  // Trailing empty files may reach the last share early; the last part
  // still ends with the list.
  bounds[n] = candidates.size();
  return bounds;
}

ParallelOutcome searchCandidatesParallel(const CompiledPattern& pattern, const SearchRequest& request,
                                         std::span<const CandidateFile> candidates, const StopSignal* stop,
                                         LineConsumer consumer, unsigned processors) {
  ParallelOutcome outcome;
  const std::vector<std::size_t> bounds = partitionSearchWork(candidates, processors);
  if (bounds.empty()) return outcome;
  outcome.done = true;
  try {
    // A deque keeps its elements in place as it grows, which the context pointers given out by
    // consumer() rely on.
    std::deque<SearchWorker> workers;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i)
      workers.emplace_back(candidates.subspan(bounds[i], bounds[i + 1] - bounds[i]), request);
    runShares(workers.size(), [&](std::size_t part) { searchPart(pattern, request, stop, workers[part]); });
    // Parts follow the candidate order, so handing them on in turn keeps the lines in path and
    // line order.
    for (const SearchWorker& worker : workers) {
      if (failed(worker.error)) {
        outcome.error = worker.error;
        return outcome;
      }
      for (std::size_t i = 0; i < worker.lines.size(); ++i) {
        const KeptLine& kept = worker.lines[i];
        const FoundLine line{kept.path, kept.line_number, kept.line, {kept.spans, kept.span_count}, kept.is_context};
        outcome.matched = true;
        if (consumer(line)) return outcome;
      }
      // A stopped part may have skipped files, so handing on lines from later parts would leave a
      // gap. Handing ends here.
      if (worker.stopped) break;
    }
  } catch (const std::bad_alloc&) {
    outcome.error = Error::OutOfMemory;
  }
  return outcome;
}

}  // namespace sorvik
