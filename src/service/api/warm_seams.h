// Where the C entries meet the warm corpus: its load and teardown, request
// admission (freshness, scope, the pattern's compilation) and the choice of
// the files a search reads. Each is a seam: the corpus itself lands
// separately, and until it does a handle holds only its roots and every
// search and existence scan answers cannot serve, so that a host searches
// another way and never reads a wrong answer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "regex/compiled_pattern.h"
#include "service/api/candidate_file.h"
#include "service/api/search_request.h"
#include "service/api/stop_signal.h"

struct ServiceHandle;

namespace sorvik {

// Stands where the warm corpus will: the roots it was opened over.
struct PendingWarmCorpus {
  std::vector<std::string> roots;
};
using HandleCorpus = PendingWarmCorpus;

// Seam of the corpus load: fills the handle's corpus from the roots (none:
// the current directory). Errors as the load reports them.
Error loadHandleCorpus(HandleCorpus& corpus, std::span<const std::string_view> roots);

// Seam of the corpus teardown: releases everything the corpus owns.
void releaseHandleCorpus(HandleCorpus& corpus);

enum class AdmissionVerdict : std::uint8_t { Ready, CannotServe, Failed };

// What admission hands the search: the compiled pattern when ready, and
// whether the warm corpus's own time budget ran out (the search then
// answers cannot serve whatever it finds).
struct AdmittedSearch {
  AdmissionVerdict verdict = AdmissionVerdict::CannotServe;
  std::optional<CompiledPattern> pattern;
  bool budget_expired = false;
};

// Seam of admission: makes the corpus current, checks the request's scope
// and compiles its pattern.
AdmittedSearch admitSearch(ServiceHandle& handle, const SearchRequest& request);

// Seam of candidate selection: every current file the search must read, in
// the order its lines reach the host.
Result<std::vector<CandidateFile>> selectCandidates(ServiceHandle& handle, AdmittedSearch& admitted,
                                                    const SearchRequest& request, const StopSignal* stop);

// Seam of the existence scan: kProduced when a file matches, kNothing when
// none, kCannotServe or kFailed.
int scanForAnyMatch(ServiceHandle& handle, const SearchRequest& request);

}  // namespace sorvik
