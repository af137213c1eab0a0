/*
 * These are the warm-corpus seams before the corpus exists. Loading only copies the roots into the
 * corpus and teardown frees them. Admission answers CannotServe, selection returns an empty list,
 * and the existence scan answers kCannotServe. Every search through these seams therefore ends as
 * cannot serve.
 */
#include "service/api/warm_seams.h"

#include "service/api/entry_codes.h"
#include "service/service_handle.h"

namespace sorvik {

Error loadHandleCorpus(HandleCorpus& corpus, std::span<const std::string_view> roots) {
  corpus.roots.assign(roots.begin(), roots.end());
  return Error::None;
}

void releaseHandleCorpus(HandleCorpus& corpus) {
  corpus.roots.clear();
  corpus.roots.shrink_to_fit();
}

AdmittedSearch admitSearch(ServiceHandle&, const SearchRequest&) {
  AdmittedSearch admitted;
  admitted.verdict = AdmissionVerdict::CannotServe;
  return admitted;
}

Result<std::vector<CandidateFile>> selectCandidates(ServiceHandle&, AdmittedSearch&, const SearchRequest&,
                                                    const StopSignal*) {
  return std::vector<CandidateFile>();
}

int scanForAnyMatch(ServiceHandle&, const SearchRequest&) { return kCannotServe; }

}  // namespace sorvik
