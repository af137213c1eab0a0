// serviceSearch and serviceSearchEach: validation, the request, admission,
// the candidates searched in parts or one after another, and the hand-over of lines to
// a cursor or to the host's callback.
#include <cstdint>
#include <optional>

#include "service/api/callback_scope.h"
#include "platform/threads.h"
#include "service/api/entry_codes.h"
#include "service/api/parallel_search.h"
#include "service/api/result_collector.h"
#include "service/api/result_cursor.h"
#include "service/api/search_entries.h"
#include "service/api/serial_search.h"
#include "service/service_handle.h"
#include "sorvik/service.h"

namespace sorvik {
namespace {

// Admission, selection and the search itself; kNothing, kCannotServe or
// kFailed. `matched` tells whether any line was handed on.
int runSearch(ServiceHandle& handle, const WarmRoad& road, const SearchRequest& request, const StopSignal* stop,
              LineConsumer consumer, bool& matched) {
  // Admission fills `admitted` in place. It must outlive selection and both searches, because each
  // of them reads `*admitted.pattern`.
  AdmittedSearch admitted;
  road.admit(handle, request, admitted);
  if (admitted.verdict == AdmissionVerdict::Failed) return kFailed;
  if (admitted.verdict == AdmissionVerdict::CannotServe) return kCannotServe;
  Result<std::vector<CandidateFile>> candidates = road.select(handle, admitted, request, stop);
  if (!candidates) return kFailed;
  // The parallel search runs first with one worker budget per processor. If its outcome is not
  // `done`, the serial search runs over the same candidates, and its outcome fully replaces the
  // parallel one, including the error and the match flag.
  const ParallelOutcome parallel =
      searchCandidatesParallel(*admitted.pattern, request, *candidates, stop, consumer, processorCount());
  SerialOutcome outcome{parallel.error, parallel.matched};
  if (!parallel.done) outcome = searchCandidatesSerially(*admitted.pattern, request, *candidates, stop, consumer);
  // An error from whichever search ran last becomes kFailed, and `matched` is left as the caller
  // set it.
  if (failed(outcome.error)) return kFailed;
  matched = outcome.matched;
  // The warm corpus ran out of its own time: what was found may be stale.
  return admitted.budget_expired ? kCannotServe : kNothing;
}

// A null pattern pointer is refused only when a length is given. For example, (nullptr, 0) passes
// as the empty pattern, while (nullptr, 5) is a bad argument.
bool badPattern(const void* pattern, std::uint64_t pattern_len) { return pattern_len != 0 && pattern == nullptr; }

// Frees a result set unless a cursor took it over.
struct SetOwner {
  ResultSet* set;
  // Every early return in searchToCursor runs this destructor with the set still held. Once a
  // cursor exists, `set` is cleared first, so the cursor keeps the set.
  ~SetOwner() { freeResultSet(set); }
};

}  // namespace

int searchToCursor(ServiceHandle& handle, const SearchOptions& options, ResultCursor** out, const WarmRoad& road) {
  // The existence-only bit is masked off because a cursor must collect the lines themselves. A
  // cursor search therefore never takes the existence shortcut of the callback path.
  RequestOptions fields{options.flags & ~option::kExistenceOnly, options.max_count, options.before_context,
                        options.after_context};
  SearchRequest request = makeSearchRequest(options.pattern, options.pattern_len, fields, handle.results);
  request.line_span_limit = handle.line_span_limit;
  request.max_results = options.max_results;
  SetOwner owner{newResultSet(handle.results)};
  if (owner.set == nullptr) return kFailed;
  ResultCollector collector;
  // runSearch receives the address of this same signal, so selection and both searches check the
  // stop state the collector holds.
  collector.stop = makeStopSignal(options.cancel, options.timeout_ns);
  collector.set = owner.set;
  // A max_results of zero leaves the collector's own default limit in place.
  if (options.max_results != 0) collector.max_results = options.max_results;
  // A max_count of exactly zero skips admission and the search entirely. The cursor is then made
  // over an empty set whose matched flag was never set.
  if (!(request.max_count && *request.max_count == 0)) {
    bool matched = false;
    const int code = runSearch(handle, road, request, &collector.stop, collectorConsumer(collector), matched);
    if (code != kNothing) return code;
    // A search that the collector cut short is reported as a failure rather than as a partial
    // result.
    if (collector.stopped) return kFailed;
    owner.set->matched = matched ? 1 : 0;
  }
  ResultCursor* cursor = newResultCursor(owner.set);
  // On this failure `owner` still holds the set and frees it.
  if (cursor == nullptr) return kFailed;
  owner.set = nullptr;
  *out = cursor;
  return kNothing;
}

namespace {

// The consumer of serviceSearchEach: each line in the host's form, its spans
// in one array reused from line to line.
struct CallbackDelivery {
  ResultCallback callback;
  void* user;
  GrowArray<MatchSpan> spans;
  // This is set when a line's spans cannot be reserved. searchToCallback checks it after the
  // search and answers kFailed.
  bool out_of_memory = false;

  bool deliver(const FoundLine& line) {
    spans.clear();
    if (!spans.reserve(line.spans.size())) {
      out_of_memory = true;
      // This returns true, the same answer a host callback gives by returning nonzero, without
      // calling the host for this line.
      return true;
    }
    for (const SpanPair& pair : line.spans) spans.push(matchSpanOf(line.line.data(), pair));
    // A line without spans hands the host a null span pointer instead of a pointer into the reused
    // array.
    const ResultLine host_line = resultLineOf(line, line.spans.empty() ? nullptr : spans.data());
    return callback(user, &host_line) != 0;
  }
  LineConsumer consumer() {
    LineConsumer out;
    // The captureless lambda converts to a plain function pointer, and `context` carries `this`.
    // The delivery must therefore stay in place while the consumer is used, as the stack object in
    // searchToCallback does.
    out.take = [](void* context, const FoundLine& line) { return static_cast<CallbackDelivery*>(context)->deliver(line); };
    out.context = this;
    return out;
  }
};

}  // namespace

int searchToCallback(ServiceHandle& handle, const void* pattern, std::size_t pattern_len,
                     const SearchEachOptions& options, ResultCallback callback, void* user, const WarmRoad& road) {
  RequestOptions fields{options.flags, options.max_count, options.before_context, options.after_context};
  SearchRequest request = makeSearchRequest(pattern, pattern_len, fields, handle.results);
  request.line_span_limit = handle.line_span_limit;
  // A max_count of zero answers kNothing before admission, so no file is read and the callback is
  // never called.
  if (request.max_count && *request.max_count == 0) return kNothing;
  // An existence-only request goes to the road's existence scan, and the host's callback is never
  // called for it.
  if (request.existence_only) return road.exists(handle, request);
  CallbackDelivery delivery{callback, user, GrowArray<MatchSpan>(handle.results)};
  // Until searchToCallback returns, the handle counts as inside a callback. A serviceSearch or
  // serviceSearchEach on it is refused, and deinitWarmCorpus on it is ignored.
  CallbackScope scope(&handle);
  bool matched = false;
  const int code = runSearch(handle, road, request, nullptr, delivery.consumer(), matched);
  if (code != kNothing) return code;
  if (delivery.out_of_memory) return kFailed;
  // kProduced tells the host that at least one line reached its callback.
  return matched ? kProduced : kNothing;
}

}  // namespace sorvik

extern "C" int serviceSearch(ServiceHandle* handle, const SearchOptions* options, ResultCursor** out) {
  if (handle == nullptr || options == nullptr || out == nullptr) return sorvik::kBadArgument;
  // struct_size must equal this build's sizeof(SearchOptions) exactly, so a differently laid out
  // struct is refused. Flags numerically greater than option::kAll are refused too.
  if (options->struct_size != sizeof(SearchOptions) || options->flags > sorvik::option::kAll) return sorvik::kBadArgument;
  if (sorvik::badPattern(options->pattern, options->pattern_len)) return sorvik::kBadArgument;
  // A search started from inside this handle's own callback is refused.
  if (sorvik::CallbackScope::active(handle)) return sorvik::kBadArgument;
  return sorvik::guardEntry([&] { return sorvik::searchToCursor(*handle, *options, out); });
}

extern "C" int serviceSearchEach(ServiceHandle* handle, const void* pattern, size_t pattern_len,
                                 const SearchEachOptions* options, ResultCallback callback, void* user) {
  if (handle == nullptr || options == nullptr || callback == nullptr) return sorvik::kBadArgument;
  if (options->struct_size != sizeof(SearchEachOptions) || options->flags > sorvik::option::kAll)
    return sorvik::kBadArgument;
  if (sorvik::badPattern(pattern, pattern_len)) return sorvik::kBadArgument;
  if (sorvik::CallbackScope::active(handle)) return sorvik::kBadArgument;
  return sorvik::guardEntry(
      [&] { return sorvik::searchToCallback(*handle, pattern, pattern_len, *options, callback, user); });
}
