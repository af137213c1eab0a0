/*
 * Builds a resolved scope from the --matching filter. With file units, each kept file becomes one
 * unit. Otherwise each kept file is walked line by line and a span is cut around every hit line.
 * Units are views into the corpus texts the scope's part owns, each unit carries its file's
 * pattern mask, and the units are fingerprinted once they all exist.
 */
#include "artifacts/matching_road.h"

#include <algorithm>
#include <new>

#include "artifacts/hit_spans.h"
#include "fingerprint/fingerprint_parallel.h"
#include "match/muster/attribute_patterns.h"

namespace sorvik {
namespace {

// Newlines plus one: "a\nb\n" gives 3, so a trailing newline counts an empty last line.
std::uint32_t lineCountOf(std::string_view text) {
  return static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// The spans around the hit lines of every admitted file; a line is a hit
// when any pattern matches in it.
Result<std::vector<HitSpan>> spansOfHits(const MatchingScope& matching, UnitKind unit, std::uint64_t context) {
  // One scratch serves the whole pass, which runs on this thread.
  auto scratch = makeMusterScratch(*matching.muster);
  if (!scratch) return scratch.error();
  std::vector<std::uint32_t> ids;
  Error failure = Error::None;
  // The predicate can only return a bool, so an attribution error is stored in failure and checked
  // after each file.
  const auto is_hit = [&](std::string_view line) {
    ids.clear();
    const Error error = attributePatterns(*matching.muster,
                                          {reinterpret_cast<const std::uint8_t*>(line.data()), line.size()},
                                          *scratch, ids);
    if (failed(error)) failure = error;
    return !ids.empty();
  };
  HitSpanList spans;
  for (std::size_t k = 0; k < matching.matched.size(); ++k) {
    const std::string_view text = matching.corpus.texts[matching.matched[k]];
    // Empty texts are skipped.
    if (text.empty()) continue;
    // The file number passed here is k, the position in matched, not the corpus id; it is mapped
    // back to the corpus id below.
    collectHitSpans(text, static_cast<std::uint32_t>(k), unit, context, is_hit, spans);
    if (failed(failure)) return failure;
  }
  return spans.take();
}

void fingerprintUnits(MatchedScope& part, bool need_silhouettes) {
  part.sketches.resize(part.texts.size());
  // Fingerprint failures are warned about, not returned; the scope is still built.
  if (std::uint64_t failures = computeSketchesParallel(part.texts, part.sketches)) warnFingerprintFailures(failures);
  if (need_silhouettes) {
    part.silhouettes.resize(part.texts.size());
    if (std::uint64_t failures = computeSilhouettesParallel(part.texts, part.silhouettes))
      warnFingerprintFailures(failures);
  }
}

}  // namespace

Result<ResolvedScope> resolveMatchingScope(const ScopeRequest& request, const MatchingSpec& spec) {
  auto filtered = filterByMatching(request.roots, spec);
  if (!filtered) return filtered.error();
  ResolvedScope scope;
  MatchedScope& part = scope.matched.emplace();
  part.matching = std::move(*filtered);
  const MatchingScope& matching = part.matching;
  try {
    if (request.unit == UnitKind::File) {
      for (std::size_t k = 0; k < matching.matched.size(); ++k) {
        const std::uint32_t id = matching.matched[k];
        part.paths.push_back(matching.corpus.paths[id]);
        part.texts.push_back(matching.corpus.texts[id]);
        part.masks.push_back(matching.masks[k]);
        scope.line_count_store.push_back(lineCountOf(matching.corpus.texts[id]));
      }
      // File units are labelled by their paths.
      scope.labels = part.paths;
    } else {
      auto spans = spansOfHits(matching, request.unit, spec.context_lines);
      if (!spans) return spans.error();
      for (const HitSpan& span : *spans) {
        const std::uint32_t id = matching.matched[span.file];
        const std::string_view path = matching.corpus.paths[id];
        part.paths.push_back(path);
        part.texts.push_back(matching.corpus.texts[id].substr(span.start, span.end - span.start));
        part.ranges.push_back(FragmentRange{static_cast<std::uint32_t>(span.start), static_cast<std::uint32_t>(span.end),
                                            span.first_line, span.last_line});
        // Masks are per file, so each unit carries the whole file's mask, not only the patterns
        // that hit inside its span.
        part.masks.push_back(matching.masks[span.file]);
        scope.label_store.push_back(unitLabel(path, span.first_line));
        scope.line_count_store.push_back(span.last_line - span.first_line + 1);
      }
      // The views are made only after every label has been stored.
      scope.label_views.assign(scope.label_store.begin(), scope.label_store.end());
      scope.labels = scope.label_views;
      scope.ranges = part.ranges;
    }
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  // Fingerprinting runs after all units exist, outside the out-of-memory guard.
  fingerprintUnits(part, request.need_silhouettes);
  scope.paths = part.paths;
  scope.texts = part.texts;
  scope.line_counts = scope.line_count_store;
  scope.sketches = part.sketches;
  scope.silhouettes = part.silhouettes;
  scope.pattern_masks = part.masks;
  // The population counts every file searched, not only the kept ones.
  scope.population = matching.corpus.texts.size();
  // Nothing is folded on this path, so no file counts as refreshed.
  scope.refreshed = 0;
  scope.unit = request.unit;
  scope.source = ScopeSource::Matched;
  return scope;
}

}  // namespace sorvik
