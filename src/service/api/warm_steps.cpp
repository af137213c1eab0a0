#include "service/api/warm_steps.h"

#include "service/api/candidate_selection.h"
#include "service/api/entry_codes.h"
#include "service/service_handle.h"

namespace sorvik {

Error loadHandleCorpus(WarmCorpus& corpus, std::span<const std::string_view> roots) { return loadKiln(roots, corpus); }

void admitSearch(ServiceHandle& handle, const SearchRequest& request, AdmittedSearch& admitted) {
  WarmCorpus& corpus = handle.corpus;
  admitted.verdict = AdmissionVerdict::Failed;
  Result<RefreshOutcome> refresh = refreshWarmCorpus(corpus, admitted.budget_expired);
  if (!refresh) return;
  admitted.refresh = std::move(*refresh);
  admitted.verdict = AdmissionVerdict::CannotServe;
  if (!admitted.refresh.ready) return;
  const Result<bool> in_scope = checkWarmScope(corpus, admitted.refresh, request);
  if (!in_scope) admitted.verdict = AdmissionVerdict::Failed;
  if (!in_scope || !*in_scope) return;
  Result<std::optional<CompiledPattern>> compiled = compileServicePattern(request);
  if (!compiled) admitted.verdict = AdmissionVerdict::Failed;
  if (!compiled || !compiled->has_value()) return;
  admitted.pattern = std::move(*compiled);
  admitted.verdict = AdmissionVerdict::Ready;
}

Result<std::vector<CandidateFile>> selectCandidates(ServiceHandle& handle, AdmittedSearch& admitted,
                                                    const SearchRequest& request, const StopSignal* stop) {
  const SelectionLimits limits{stop, admitted.refresh.warm_deadline_ns, &admitted.budget_expired};
  return selectCandidateFiles(handle.corpus, *admitted.pattern, request.filter, request.invert != 0, limits);
}

int scanForAnyMatch(ServiceHandle&, const SearchRequest&) { return kCannotServe; }

}  // namespace sorvik
