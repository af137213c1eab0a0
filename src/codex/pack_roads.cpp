/*
 * Builds a pack answer along one of two roads. The index road opens aspect scores from the warm
 * index and reads at most request.pool of the scored files. It prices aspects from the index's
 * holder counts and covers them with the texts it read. The live road loads every file under the
 * roots and both prices and covers from those texts. Both end in pickInto, which copies the
 * aspects, counts glue and foreign ones and runs the greedy cover with a floor taken from the
 * priced total.
 */
#include "codex/pack_roads.h"

#include <algorithm>

#include "codex/aspects.h"
#include "corpus/corpus_load.h"
#include "platform/clock.h"
#include "warm/warm_scope.h"

namespace sorvik {
namespace {

// Prices, picks and fills the parts of the answer both roads share. The
// candidates' file values index `paths`.
void pickInto(PackAnswer& answer, const PackPricing& pricing, std::span<const PackCandidate> candidates,
              std::span<const std::string_view> paths, std::uint64_t top) {
  answer.aspects = pricing.aspects;
  answer.priced_total = pricedTotal(pricing.aspects);
  for (const PackAspect& aspect : pricing.aspects) {
    answer.summary.glue += aspect.kind == AspectKind::Glue ? 1 : 0;
    answer.summary.foreign += aspect.kind == AspectKind::Foreign ? 1 : 0;
  }
  answer.summary.priced_bits = answer.priced_total;
  // Pick file values index paths: on the live road candidate j is text j, while the index road has
  // already remapped them to warm-index document ids.
  for (const PackPick& pick : pickGreedyCover(pricing.aspects, candidates, paths, top, packFloor(answer.priced_total)))
    answer.picks.push_back(PackedFile{std::string(paths[pick.file]), pick});
}

}  // namespace

Result<std::optional<PackAnswer>> packFromWarmIndex(const PackRequest& request) {
  auto opened = openAspectScores(request.query, request.roots, kPackAspectLimit);
  if (!opened) return opened.error();
  // An engaged but empty optional tells the caller the warm index produced no scores, which is
  // distinct from an error.
  if (!*opened) return std::optional<PackAnswer>{};
  AspectScores& scores = **opened;
  const std::vector<ScoredFile> scored = collectScoredFiles(scores);
  // paths borrows from the warm index held by scores, which stays open until deinitAspectScores
  // below.
  const std::span<const std::string_view> paths = scores.warm_index->paths;

  // Unreadable, empty and binary pool files drop out; the pool is not refilled.
  const std::uint64_t pool = std::min<std::uint64_t>(scored.size(), request.pool);
  std::vector<std::string> texts;
  std::vector<std::uint32_t> documents;
  for (std::size_t k = 0; k < pool; ++k) {
    std::optional<std::string> text = readWarmTextFile(paths[scored[k].document]);
    if (!text) continue;
    texts.push_back(std::move(*text));
    documents.push_back(scored[k].document);
  }
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  const PackPricing pricing = priceFromHolderCounts(scores.aspects, scores.holder_counts, paths.size(), views);
  std::vector<PackCandidate> candidates = candidatesOf(pricing);
  // candidatesOf numbers candidates by their place in texts. documents maps that place back to the
  // document id, because skipped files leave gaps.
  for (PackCandidate& candidate : candidates) candidate.file = documents[candidate.file];

  PackAnswer answer;
  pickInto(answer, pricing, candidates, paths, request.top);
  answer.population = scored.size();
  answer.summary.road = PackRoad::Index;
  answer.summary.files = paths.size();
  answer.summary.candidates = scored.size();
  answer.summary.files_read = texts.size();
  answer.summary.refreshed = scores.changed_ids.size();
  // Runs only after pickInto has copied every picked path into an owned string.
  deinitAspectScores(scores);
  return std::optional<PackAnswer>(std::move(answer));
}

Result<PackAnswer> packFromCorpus(const PackRequest& request) {
  auto corpus = loadCorpusUnder(request.roots);
  if (!corpus) return corpus.error();

  const PackPricing pricing = countAspectOccurrences(splitAspects(request.query), corpus->texts);
  PackAnswer answer;
  // Taken before picking, so measure_ms covers loading and pricing but not the greedy cover.
  answer.measured_ns = monotonicNs();
  answer.summary.measure_ms = msBetween(request.start_ns, answer.measured_ns);
  // Here candidate file j is text j, which lines up with corpus->paths without remapping.
  pickInto(answer, pricing, candidatesOf(pricing), corpus->paths, request.top);
  answer.population = corpus->texts.size();
  answer.summary.road = PackRoad::Live;
  answer.summary.files = corpus->texts.size();
  return answer;
}

}  // namespace sorvik
