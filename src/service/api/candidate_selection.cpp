#include "service/api/candidate_selection.h"

#include <algorithm>
#include <new>
#include <optional>

#include "match/drivers/pattern_scratch.h"
#include "match/drivers/pattern_test.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "service/plan/warm_plan.h"

namespace sorvik {
namespace {

// A file with a NUL this early is binary and never searched.
constexpr std::size_t kNulProbeBytes = 8192;

// A larger file is tested in windows of about this size, cut after a line
// feed, with a look at the stop signal between them.
constexpr std::size_t kPretestWindowBytes = std::size_t{1} << 20;

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct Selection {
  const CompiledPattern& pattern;
  const ScopeFilter& filter;
  const SelectionLimits& limits;
  PatternScratch* pretest;  // null for an inverted search
  FileConfirmation confirmation;
  const CorpusAnchor* on_disk;  // null: the files are not looked for on disk
  bool stopped = false;
  std::vector<CandidateFile> files = {};
  // What the pretest's engines charge within a window; lent to `pretest`.
  ScanStop scan = {};

  bool stopDue() {
    stopped = stopped || scan.stopped || (limits.stop != nullptr && limits.stop->reached());
    return stopped;
  }

  // Whether the pattern matches in some line of the content. A window
  // holds whole lines, so the windows match where the whole content would;
  // false as well when the stop signal ended the test, between windows or
  // inside one.
  bool passesPretest(std::string_view content) {
    while (content.size() > kPretestWindowBytes) {
      const std::size_t feed = content.find('\n', kPretestWindowBytes);
      if (feed == std::string_view::npos) break;
      if (testPattern(pattern, bytesOf(content.substr(0, feed + 1)), *pretest)) return true;
      if (stopDue()) return false;
      content.remove_prefix(feed + 1);
    }
    return testPattern(pattern, bytesOf(content), *pretest);
  }

  void admit(std::string_view path, std::string_view content, NulScan nul) {
    if (stopDue()) return;
    if (!admitPath(filter, path)) return;
    if (nul.found && content.substr(0, kNulProbeBytes).find('\0') != std::string_view::npos) return;
    if (pretest != nullptr && !passesPretest(content)) return;
    if (confirmation.holds != nullptr && !confirmation.holds(confirmation.context, path, bytesOf(content))) return;
    if (on_disk != nullptr && !statAnchored(*on_disk, path)) return;
    files.push_back(CandidateFile{path, bytesOf(content)});
    stopped = files.size() >= limits.wanted;
  }
};

// True when the corpus's own budget ran out at this kiln position.
bool warmBudgetOut(WarmCorpus& corpus, const SelectionLimits& limits, std::size_t position) {
  if (limits.warm_deadline_ns == 0 || position % kStopCheckFiles != 0) return false;
  if (monotonicNs() < limits.warm_deadline_ns) return false;
  if (limits.budget_expired != nullptr) *limits.budget_expired = true;
  corpus.deadline_hits.fetch_add(1);
  return true;
}

// The kiln's files a search reads: those the warm plan keeps, or every one
// for an inverted search, where a file without a match still has lines to
// report. Overlay entries are sieved with the plan's query crest.
Error selectInto(Selection& selection, WarmCorpus& corpus) {
  const Kiln& kiln = corpus.kiln;
  const auto admitKiln = [&](std::size_t position, std::uint32_t id) {
    if (warmBudgetOut(corpus, selection.limits, position)) return false;
    const std::string_view path = kiln.paths[id];
    if (corpus.overlay.find(path) == corpus.overlay.end())  // else its entry stands for it
      selection.admit(path, kiln.contents[id], kiln.nul_scans[id]);
    return !selection.stopped;
  };
  QueryCrest query_crest;
  if (selection.stopDue()) return Error::None;
  if (selection.pretest != nullptr) {
    Result<WarmPlan> plan = planWarmSearch(corpus, selection.pattern, selection.filter);
    if (!plan) return plan.error();
    const std::vector<std::uint32_t>& ids = plan->candidates;
    for (std::size_t position = 0; position < ids.size(); ++position) {
      if (!admitKiln(position, ids[position])) return Error::None;
    }
    query_crest = plan->query_crest;
  } else {
    for (std::size_t id = 0; id < kiln.paths.size(); ++id) {
      if (!admitKiln(id, static_cast<std::uint32_t>(id))) return Error::None;
    }
  }
  for (const auto& [path, entry] : corpus.overlay) {
    if (entry.tombstone || crestSieveRejects(query_crest, entry.crest)) continue;
    selection.admit(path, entry.content, entry.nul_scan);
    if (selection.stopped) return Error::None;
  }
  return Error::None;
}

}  // namespace

bool pathOrderLess(std::string_view a, std::string_view b) {
  const auto rank = [](char c) { return c == '/' ? 0u : static_cast<unsigned char>(c) + 1u; };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return rank(x) < rank(y); });
}

Result<std::vector<CandidateFile>> selectCandidateFiles(WarmCorpus& corpus, const CompiledPattern& pattern,
                                                        const ScopeFilter& filter, bool invert,
                                                        const SelectionLimits& limits,
                                                        FileConfirmation confirmation) {
  try {
    std::optional<PatternScratch> scratch;
    if (!invert) {
      Result<PatternScratch> made = makePatternScratch(pattern);
      if (!made) return made.error();
      scratch.emplace(std::move(*made));
    }
    Selection selection{pattern, filter, limits, scratch ? &*scratch : nullptr, confirmation,
                        corpus.fresh ? nullptr : &corpus.anchor};
    selection.scan.signal = limits.stop;
    if (scratch && limits.stop != nullptr) lendScanStop(*scratch, &selection.scan);
    if (const Error error = selectInto(selection, corpus); failed(error)) return error;
    std::stable_sort(selection.files.begin(), selection.files.end(),
                     [](const CandidateFile& a, const CandidateFile& b) { return pathOrderLess(a.path, b.path); });
    return std::move(selection.files);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace sorvik
