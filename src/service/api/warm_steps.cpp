/*
 * This file connects the C entries to the warm corpus. Loading resolves the roots once, anchored
 * at the current directory. admitSearch refreshes the corpus, checks scope and compiles the
 * pattern into a caller-owned AdmittedSearch. selectCandidates and scanForAnyMatch then read that
 * admitted state. Refresh and selection may set its budget_expired flag, and a caller that sees it
 * set answers cannot serve. scanForAnyMatch repeats admission, then runs a selection capped at one
 * file, and adds a per-file line test for inverted requests.
 */
#include "service/api/warm_steps.h"

#include "service/api/candidate_selection.h"
#include "service/api/entry_codes.h"
#include "service/api/line_search.h"
#include "service/service_handle.h"

namespace sorvik {

Error loadHandleCorpus(WarmCorpus& corpus, std::span<const std::string_view> roots) {
  auto anchor = CorpusAnchor::ofCurrentDirectory();
  if (!anchor) return anchor.error();
  // No roots means the current directory, which a removed one cannot be.
  if (roots.empty() && !anchor->named()) return Error::FileNotFound;
  Error error = Error::None;
  // Resolved and loaded where every later search of the handle will run,
  // whatever the host does to its current directory meanwhile.
  runAnchored(*anchor, [&] {
    auto resolved = resolveCorpusRoots(roots, true);
    error = resolved ? loadResolvedKiln(std::move(*resolved), corpus) : resolved.error();
  });
  if (failed(error)) return error;
  corpus.anchor = std::move(*anchor);
  return Error::None;
}

void admitSearch(ServiceHandle& handle, const SearchRequest& request, AdmittedSearch& admitted) {
  WarmCorpus& corpus = handle.corpus;
  // The verdict starts at Failed, so a failed refresh returns with that verdict. It is lowered to
  // CannotServe and raised to Ready only as each step passes.
  admitted.verdict = AdmissionVerdict::Failed;
  Result<RefreshOutcome> refresh = refreshWarmCorpus(corpus, admitted.budget_expired);
  if (!refresh) return;
  // The refresh is kept in `admitted` because selection later reads its warm_deadline_ns.
  admitted.refresh = std::move(*refresh);
  admitted.verdict = AdmissionVerdict::CannotServe;
  if (!admitted.refresh.ready) return;
  const Result<bool> in_scope = checkWarmScope(corpus, admitted.refresh, request);
  // An error in the scope check is Failed. A plain false (out of scope) keeps CannotServe.
  // Compilation follows the same split.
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
  // The address of budget_expired lets selection record that the warm deadline passed.
  const SelectionLimits limits{stop, admitted.refresh.warm_deadline_ns, &admitted.budget_expired};
  return selectCandidateFiles(handle.corpus, *admitted.pattern, request.filter, request.invert != 0, limits);
}

namespace {

// The test of an inverted existence scan: the file holds a line that the
// line search reports, which is a line without a match.
struct ReportedLineTest {
  const CompiledPattern& pattern;
  const SearchRequest& request;
  SearchScratch* scratch;
  LineSearchBuffers buffers;
  Error error = Error::None;

  static bool holds(void* context, std::string_view path, std::span<const std::uint8_t> content) {
    auto& test = *static_cast<ReportedLineTest*>(context);
    // Once one file's line search has failed, later files are rejected unread, and scanForAnyMatch
    // then answers kFailed.
    if (failed(test.error)) return false;
    LineConsumer first;
    // The consumer ignores the line it gets. holds uses only whether the file yielded a line.
    first.take = [](void*, const FoundLine&) { return true; };
    const FileLinesOutcome outcome =
        searchFileLines(test.pattern, test.scratch, test.buffers, test.request, nullptr, path, content, first);
    test.error = outcome.error;
    return outcome.yielded;
  }
};

}  // namespace

int scanForAnyMatch(ServiceHandle& handle, const SearchRequest& request) {
  AdmittedSearch admitted;
  admitSearch(handle, request, admitted);
  if (admitted.verdict == AdmissionVerdict::Failed) return kFailed;
  if (admitted.verdict == AdmissionVerdict::CannotServe) return kCannotServe;
  const CompiledPattern& pattern = *admitted.pattern;
  Result<std::optional<SearchScratch>> scratch = initSearchScratch(pattern);
  if (!scratch) return kFailed;
  // Scratch may be absent for some patterns. The line test is then given null scratch.
  ReportedLineTest lines{pattern, request, scratch->has_value() ? &**scratch : nullptr,
                         LineSearchBuffers(request.allocator)};
  FileConfirmation confirmation;
  // Only inverted requests confirm each file line by line. Otherwise selection's own test decides.
  if (request.invert != 0) confirmation = {ReportedLineTest::holds, &lines};
  // The final 1 stops selection at the first file found. No stop signal is given, so only the warm
  // deadline bounds the scan.
  SelectionLimits limits{nullptr, admitted.refresh.warm_deadline_ns, &admitted.budget_expired, 1};
  const Result<std::vector<CandidateFile>> found =
      selectCandidateFiles(handle.corpus, pattern, request.filter, request.invert != 0, limits, confirmation);
  if (!found || failed(lines.error)) return kFailed;
  // The expired budget is checked after errors, so a failure still reports kFailed.
  if (admitted.budget_expired) return kCannotServe;
  return found->empty() ? kNothing : kProduced;
}

}  // namespace sorvik
