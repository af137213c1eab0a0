// Request admission: the three steps every search passes before a candidate
// file is chosen. refreshWarmCorpus makes the corpus current and holds its
// lock for the request, checkWarmScope decides whether the request's paths
// lie within what the corpus holds, and compileServicePattern settles the
// case and compiles the pattern. Each step lets the request go on, fails
// with an error, or answers that the warm corpus cannot serve it faithfully,
// so that the host searches another way. Called in that order, each only
// when the one before let the request go on.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/reader_writer_lock.h"
#include "platform/result.h"
#include "regex/compiled_pattern.h"
#include "service/api/search_request.h"
#include "service/kiln/warm_corpus.h"

namespace sorvik {

struct RefreshOutcome {
  // False: cannot serve, and nothing is held.
  bool ready = false;
  // On the monotonic clock; 0 when the corpus has no time budget.
  std::uint64_t warm_deadline_ns = 0;
  // The request's own flag: the warm time budget ran out.
  bool* budget_expired = nullptr;
  // The corpus lock, held shared while ready; keep the outcome alive until
  // the request's last result line.
  SharedHold hold;
};

// Takes the corpus lock shared and, unless the corpus is known to be fresh
// (change-feed mode, fresh, no forced reconcile), reconciles it first under
// the exclusive lock. Cannot serve when the reconcile was not usable or the
// warm time budget ran out. Errors: those of the reconcile, with nothing
// held. Never throws.
Result<RefreshOutcome> refreshWarmCorpus(WarmCorpus& corpus, bool& budget_expired) noexcept;

// With the lock held shared (through `refresh`, whose hold it may renew):
// true when the request may be served, false (cannot serve) when a root
// prefix holds no corpus file, or a file the corpus walk left out would be
// admitted by an include glob (a file skipped for its hidden name) or by a
// type glob. A request with globs first brings the list of left-out files
// up to date when the ignore rules may have changed, under the exclusive
// lock, once for all requests waiting for it. Errors: the rebuild walk's
// and OutOfMemory. Never throws.
Result<bool> checkWarmScope(WarmCorpus& corpus, RefreshOutcome& refresh, const SearchRequest& request) noexcept;

// Whether the pattern holds an upper-case or title-case letter (ASCII A-Z,
// or a well-formed UTF-8 character of the categories Lu or Lt); bytes that
// do not decode are passed over one at a time.
bool patternHasUpperCase(std::string_view pattern);

// The request's pattern compiled, case-insensitive when `ignore_case` is set
// or `smart_case` is set and the pattern has no upper-case letter. Nothing
// (cannot serve) when the engine refuses the pattern; any other failure is
// OutOfMemory. The pattern borrows the request's text. Never throws.
Result<std::optional<CompiledPattern>> compileServicePattern(const SearchRequest& request) noexcept;

}  // namespace sorvik
