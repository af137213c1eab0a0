// Where the C entries meet the warm corpus: its load, request admission
// (freshness, scope, the pattern's compilation), the choice of the files a
// search reads, and the existence scan.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "regex/compiled_pattern.h"
#include "service/api/candidate_file.h"
#include "service/api/search_request.h"
#include "service/api/stop_signal.h"
#include "service/kiln/admission.h"

struct ServiceHandle;

namespace sorvik {

// Fills the handle's freshly made corpus from the roots (none: the current
// directory), anchored at the current directory: the roots are resolved
// once, strictly (resolveCorpusRoots), and every later walk and read of the
// corpus runs there. Errors: a root that does not exist or cannot be opened
// (its error, or InvalidArgument; a relative one also when the current
// directory has no name), no descriptor for the anchor, and those of the
// load; the corpus then holds nothing.
Error loadHandleCorpus(WarmCorpus& corpus, std::span<const std::string_view> roots);

enum class AdmissionVerdict : std::uint8_t { Ready, CannotServe, Failed };

// What admission hands the search, filled in place and kept until the
// search's last line is handed on: the corpus lock stays held shared that
// long, and the compiled pattern borrows the request's text.
struct AdmittedSearch {
  AdmittedSearch() = default;
  AdmittedSearch(const AdmittedSearch&) = delete;
  AdmittedSearch& operator=(const AdmittedSearch&) = delete;

  AdmissionVerdict verdict = AdmissionVerdict::CannotServe;
  std::optional<CompiledPattern> pattern;  // when ready
  // The warm corpus's own time budget ran out: the search then answers
  // cannot serve whatever it finds.
  bool budget_expired = false;
  RefreshOutcome refresh;  // views `budget_expired`
};

// Makes the corpus current, checks the request's scope and compiles its
// pattern, in that order, each only when the one before let it go on.
void admitSearch(ServiceHandle& handle, const SearchRequest& request, AdmittedSearch& admitted);

// Every current file the search must read, in the order its lines reach
// the host. Errors: OutOfMemory.
Result<std::vector<CandidateFile>> selectCandidates(ServiceHandle& handle, AdmittedSearch& admitted,
                                                    const SearchRequest& request, const StopSignal* stop);

// Whether any current file holds a line the request reports, found by
// admission and selection stopping at the first such file: kProduced,
// kNothing, kCannotServe or kFailed. An inverted request looks for a line
// without a match, one file at a time.
int scanForAnyMatch(ServiceHandle& handle, const SearchRequest& request);

}  // namespace sorvik
