/*
 * Puts a request through refresh, scope and pattern steps while managing the corpus reader-writer
 * lock. Each switch from shared to exclusive gives up the shared hold first, so other requests can
 * run in the gap. After that switch the code checks the corpus state again and then downgrades to
 * shared. When the request can be served, the shared hold goes into the returned RefreshOutcome.
 * The lock is then held until that outcome is destroyed.
 */
#include "service/kiln/admission.h"

#include <algorithm>
#include <new>
#include <span>

#include "corpus/changed_files.h"
#include "match/compile_pattern.h"
#include "platform/clock.h"
#include "platform/utf8.h"
#include "regex/unicode/unicode_property.h"
#include "service/kiln/kiln_walk.h"
#include "service/kiln/reconcile.h"

namespace sorvik {
namespace {

bool anyMatches(const std::vector<PathGlob>& globs, std::string_view path) {
  return std::any_of(globs.begin(), globs.end(), [&](const PathGlob& glob) { return glob.matches(path); });
}

// Callers test for an empty prefix list first, because an empty list gives false here.
bool underAny(const std::vector<std::string_view>& prefixes, std::string_view path) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view prefix) { return isUnderRoot(path, prefix); });
}

// Every prefix must hold at least one file of the kiln.
bool prefixesHoldFiles(const WarmCorpus& corpus, const std::vector<std::string_view>& prefixes) {
  const auto& paths = corpus.kiln.paths;
  // A kiln with no files fails every non-empty prefix list.
  if (paths.empty()) return false;
  return std::all_of(prefixes.begin(), prefixes.end(), [&](std::string_view prefix) {
    return std::any_of(paths.begin(), paths.end(), [&](std::string_view path) { return isUnderRoot(path, prefix); });
  });
}

// The files the corpus walk leaves out, walked again. False when the walk
// could not reach everything (it warned); the rules stay dirty then.
Result<bool> rebuildExcludedFiles(WarmCorpus& corpus) noexcept {
  try {
    std::optional<Result<CorpusWalk>> walked;
    // The walk result is made inside the callback, so it is kept in an optional and read after
    // runAnchored returns.
    runAnchored(corpus.anchor, [&] { walked.emplace(walkCorpusRoots(corpusRootViews(corpus), corpus.project, true)); });
    Result<CorpusWalk>& walk = *walked;
    if (!walk) return walk.error();
    // rules_dirty stays set and excluded_files are kept, so a later request tries the rebuild
    // again.
    if (walk->had_error) return false;
    corpus.excluded_files = std::move(walk->excluded);
    corpus.rules_dirty = false;
    corpus.excluded_rebuilds.fetch_add(1);
    return true;
  } catch (const std::exception& failure) {
    return errorOfException(failure);
  }
}

// Under the exclusive lock, and only when no request that held it before
// has already done so; the hold is shared again afterwards.
Result<bool> refreshExcludedFiles(WarmCorpus& corpus, RefreshOutcome& refresh) {
  refresh.hold.release();
  corpus.lock.lockExclusive();
  Result<bool> rebuilt = true;
  // In the gap after release, another request may already have rebuilt; the flag is read again so
  // the walk runs at most once.
  if (corpus.rules_dirty) rebuilt = rebuildExcludedFiles(corpus);
  corpus.lock.downgrade();
  // Runs whether or not the rebuild succeeded, so the caller always gets its shared hold back.
  refresh.hold = SharedHold::adopt(corpus.lock);
  return rebuilt;
}

// Would any file the corpus walk left out be searched by this request?
bool excludedFileAdmitted(const WarmCorpus& corpus, const ScopeFilter& filter) {
  for (const ExcludedFile& file : corpus.excluded_files) {
    if (anyMatches(filter.exclude_globs, file.path)) continue;
    if (!filter.under_paths.empty() && !underAny(filter.under_paths, file.path)) continue;
    // A file left out by an ignore rule is admitted only by a type glob. Any other left-out file,
    // such as a hidden one, is also admitted by an include glob.
    if (!file.by_rule && anyMatches(filter.include_globs, file.path)) return true;
    if (anyMatches(filter.select_globs, file.path)) return true;
  }
  return false;
}

bool inRanges(std::span<const CodePointRange> ranges, std::uint32_t c) {
  // Needs ranges sorted and disjoint. For ranges [65,90],[192,214], c=200 lands on the second
  // range and is inside it; c=100 lands on the same range and is outside.
  auto it = std::partition_point(ranges.begin(), ranges.end(), [c](const CodePointRange& r) { return r.hi < c; });
  return it != ranges.end() && it->contains(c);
}

bool upperOrTitleCase(std::uint32_t c) {
  // Looked up once per process; a category that fails to load matches nothing.
  static const auto upper = lookupUnicodeProperty("Lu");
  static const auto title = lookupUnicodeProperty("Lt");
  return (upper && inRanges(*upper, c)) || (title && inRanges(*title, c));
}

}  // namespace

Result<RefreshOutcome> refreshWarmCorpus(WarmCorpus& corpus, bool& budget_expired) noexcept {
  RefreshOutcome outcome;
  outcome.budget_expired = &budget_expired;
  if (corpus.time_budget_ns > 0) outcome.warm_deadline_ns = monotonicNs() + static_cast<std::uint64_t>(corpus.time_budget_ns);
  ReaderWriterLock& lock = corpus.lock;
  lock.lockShared();
  // Only this combination lets the request skip the reconcile. Otherwise the shared hold is
  // dropped and the exclusive lock is taken.
  if (!(corpus.change_feed && corpus.fresh && !corpus.force_reconcile)) {
    lock.unlockShared();
    lock.lockExclusive();
    const Result<bool> usable = reconcileFull(corpus, outcome.warm_deadline_ns, budget_expired);
    if (!usable) {
      lock.unlockExclusive();
      return usable.error();
    }
    // The lock stays held across the switch, so the request reads the state it just reconciled.
    lock.downgrade();
    if (!*usable) {
      lock.unlockShared();
      return outcome;
    }
  }
  // The flag may come from this reconcile or may already be set by the caller; either way the
  // request is not ready and nothing stays held.
  if (budget_expired) {
    lock.unlockShared();
    return outcome;
  }
  outcome.ready = true;
  outcome.hold = SharedHold::adopt(lock);
  return outcome;
}

Result<bool> checkWarmScope(WarmCorpus& corpus, RefreshOutcome& refresh, const SearchRequest& request) noexcept {
  const ScopeFilter& filter = request.filter;
  try {
    if (!filter.under_paths.empty() && !prefixesHoldFiles(corpus, filter.under_paths)) return false;
    // Left-out files can be admitted only through include or select globs, so without either the
    // rebuild is skipped.
    if (filter.include_globs.empty() && filter.select_globs.empty()) return true;
    if (corpus.rules_dirty) {
      const Result<bool> rebuilt = refreshExcludedFiles(corpus, refresh);
      if (!rebuilt || !*rebuilt) return rebuilt;
    }
    return !excludedFileAdmitted(corpus, filter);
  } catch (const std::exception& failure) {
    // A long glob takes its working set from the heap. The hold is shared
    // again whatever was thrown.
    return errorOfException(failure);
  }
}

bool patternHasUpperCase(std::string_view pattern) {
  std::size_t i = 0;
  while (i < pattern.size()) {
    const auto byte = static_cast<unsigned char>(pattern[i]);
    if (byte < 0x80) {
      if (byte >= 'A' && byte <= 'Z') return true;
      ++i;
      continue;
    }
    const std::optional<Utf8Char> c = decodeUtf8(pattern, i);
    // Undecodable bytes are skipped one at a time: in "ab\xffD" the 0xff is passed over and 'D'
    // returns true.
    if (!c) {
      ++i;
      continue;
    }
    if (upperOrTitleCase(c->code_point)) return true;
    i += c->length;
  }
  return false;
}

Result<std::optional<CompiledPattern>> compileServicePattern(const SearchRequest& request) noexcept {
  // With smart case, "foo" is searched without case and "Foo" with case.
  const bool ignore_case = request.ignore_case != 0 || (request.smart_case != 0 && !patternHasUpperCase(request.pattern));
  try {
    auto compiled = compilePattern(patternSpecOf(request, ignore_case));
    if (compiled) return std::optional<CompiledPattern>(std::move(*compiled));
    // An engine refusal gives an empty optional, meaning cannot serve; every other failure becomes
    // OutOfMemory.
    if (compiled.error() == Error::Unsupported) return std::optional<CompiledPattern>();
    return Error::OutOfMemory;
  } catch (const std::exception& failure) {
    return errorOfException(failure);
  }
}

}  // namespace sorvik
