/*
 * Compiles the command-line patterns into one pattern set, loads the corpus under the roots and
 * gives each file a 64-bit mask of the patterns found in it. Files are tested in runs of 16:
 * worker threads claim run numbers from one shared atomic counter, and each worker uses its own
 * scratch while the compiled set is shared read-only. Each worker records its failure in its own
 * slot, and the first failure also stops the others. filterByMatching then keeps, in file order,
 * each file whose mask is nonzero (or, under match_all, has every bit) together with that mask.
 */
#include "artifacts/filter_by_matching.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "match/muster/attribute_patterns.h"
#include "match/muster/patterns_probe.h"
#include "platform/threads.h"

namespace sorvik {
namespace {

// A view over the same bytes as the text, with no copy, so it lives only as long as the text does.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Files a worker takes at once: enough to keep the shared counter cold,
// few enough that one run of large files does not leave the others idle.
constexpr std::size_t kFilesPerRun = 16;

}  // namespace

Result<Muster> compileMatchingPatterns(const MatchingSpec& spec) {
  // An empty list is InvalidArgument; more than 64 is TooManyPatterns, because each pattern takes
  // one bit of a mask.
  if (spec.patterns.empty()) return Error::InvalidArgument;
  if (spec.patterns.size() > kMaxMatchingPatterns) return Error::TooManyPatterns;
  std::vector<PatternSpec> specs(spec.patterns.size());
  for (std::size_t i = 0; i < specs.size(); ++i) {
    specs[i].text = spec.patterns[i];
    specs[i].fixed_string = spec.fixed_strings ? 1 : 0;
    specs[i].ignore_case = spec.ignore_case ? 1 : 0;
    // Unicode is set for every pattern, whatever the flags.
    specs[i].unicode = 1;
  }
  return buildMuster(specs);
}

Result<std::uint64_t> matchingMask(const Muster& muster, std::string_view text, MusterScratch& scratch,
                                   std::vector<std::uint32_t>& ids) {
  // Without a literal tier the union pattern turns a file away in one test.
  if (!muster.tier.present && muster.has_union &&
      !patternMatchesSomeLine(muster.union_pattern, scratch.union_scratch, bytesOf(text)))
    return std::uint64_t{0};
  // The caller reuses one ids vector across files, so it is emptied first.
  ids.clear();
  SORVIK_TRY(attributePatterns(muster, bytesOf(text), scratch, ids));
  std::uint64_t mask = 0;
  // Each attributed id sets its bit: ids 0 and 2 give 0b101 = 5.
  for (std::uint32_t id : ids) mask |= std::uint64_t{1} << id;
  return mask;
}

Result<std::vector<std::uint64_t>> matchingMasks(const Muster& muster, std::span<const std::string_view> texts,
                                                 unsigned processors) {
  try {
    std::vector<std::uint64_t> masks(texts.size(), 0);
    // The number of runs, rounded up: 40 texts give 3 runs.
    const std::size_t runs = (texts.size() + kFilesPerRun - 1) / kFilesPerRun;
    // With 40 texts and 8 processors this gives 3 workers. With no texts, runs is 0 and the clamp
    // still starts one worker, which finds no run.
    const std::size_t workers = std::clamp<std::size_t>(std::min<std::size_t>(processors, runs), 1, 64);
    // One error slot per worker, so workers never write to the same slot.
    std::vector<Error> errors(workers, Error::None);
    std::atomic<std::size_t> next_run{0};
    runShares(workers, [&](std::size_t worker) {
      auto scratch = makeMusterScratch(muster);
      if (!scratch) {
        errors[worker] = scratch.error();
        return;
      }
      std::vector<std::uint32_t> ids;
      // fetch_add hands each run number to exactly one worker; the masks are read only after
      // runShares returns.
      for (std::size_t run; (run = next_run.fetch_add(1, std::memory_order_relaxed)) < runs;) {
        // The last run can be short: with 40 texts, run 2 covers ids 32 to 39.
        const std::size_t end = std::min(texts.size(), (run + 1) * kFilesPerRun);
        for (std::size_t id = run * kFilesPerRun; id < end; ++id) {
          auto mask = matchingMask(muster, texts[id], *scratch, ids);
          if (!mask) {
            errors[worker] = mask.error();
            // Once the counter holds runs, every later fetch_add returns at least runs, so each
            // other worker stops after the run it is on.
            next_run.store(runs, std::memory_order_relaxed);  // the others stop too
            return;
          }
          masks[id] = *mask;
        }
      }
    });
    // The error returned is the first in worker order, not necessarily the first to happen.
    for (Error e : errors)
      if (e != Error::None) return e;
    return masks;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

// Uses every processor the platform reports.
Result<MatchingScope> filterByMatching(std::span<const std::string_view> roots, const MatchingSpec& spec) {
  return filterByMatching(roots, spec, processorCount());
}

Result<MatchingScope> filterByMatching(std::span<const std::string_view> roots, const MatchingSpec& spec,
                                       unsigned processors) {
  MatchingScope scope;
  // A set compiled by the caller is shared as it is; otherwise the patterns are compiled here.
  scope.muster = spec.muster;
  if (!scope.muster) {
    auto built = compileMatchingPatterns(spec);
    if (!built) return built.error();
    try {
      scope.muster = std::make_shared<const Muster>(std::move(*built));
    } catch (const std::bad_alloc&) {
      return Error::OutOfMemory;
    }
  }
  const Muster& muster = *scope.muster;
  scope.pattern_count = muster.patterns.size();
  // Checked here as well, because a set supplied by the caller never passed through
  // compileMatchingPatterns' limits.
  if (scope.pattern_count == 0 || scope.pattern_count > kMaxMatchingPatterns) return Error::TooManyPatterns;
  // The low pattern_count bits all set: 3 patterns give 0b111 = 7. At 64 a shift by 64 would be
  // undefined, so all ones is written directly.
  const std::uint64_t every = scope.pattern_count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << scope.pattern_count) - 1;

  auto corpus = loadCorpusUnder(roots);
  if (!corpus) return corpus.error();
  scope.corpus = std::move(*corpus);

  auto masks = matchingMasks(muster, scope.corpus.texts, processors);
  if (!masks) return masks.error();
  try {
    // Kept in file order, whatever order the workers finished in.
    for (std::size_t id = 0; id < masks->size(); ++id) {
      const std::uint64_t mask = (*masks)[id];
      // With 3 patterns under match_all, a mask of 0b101 is dropped; a mask of 0 is dropped in
      // every mode.
      if (mask == 0 || (spec.match_all && mask != every)) continue;
      scope.matched.push_back(static_cast<std::uint32_t>(id));
      scope.masks.push_back(mask);
    }
    scope.matched.shrink_to_fit();
    scope.masks.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return scope;
}

// Assigning empty vectors also gives up their capacity, which clear would keep; only this scope's
// reference to the pattern set is dropped.
void deinitMatchingScope(MatchingScope& scope) {
  scope.matched = {};
  scope.masks = {};
  scope.muster.reset();
  deinitLoadedCorpus(scope.corpus);
}

}  // namespace sorvik
