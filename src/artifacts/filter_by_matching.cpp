#include "artifacts/filter_by_matching.h"

#include <new>

#include "match/muster/attribute_patterns.h"
#include "match/muster/patterns_probe.h"

namespace sorvik {
namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Result<Muster> compileMatchingPatterns(const MatchingSpec& spec) {
  if (spec.patterns.empty()) return Error::InvalidArgument;
  if (spec.patterns.size() > kMaxMatchingPatterns) return Error::TooManyPatterns;
  std::vector<PatternSpec> specs(spec.patterns.size());
  for (std::size_t i = 0; i < specs.size(); ++i) {
    specs[i].text = spec.patterns[i];
    specs[i].fixed_string = spec.fixed_strings ? 1 : 0;
    specs[i].ignore_case = spec.ignore_case ? 1 : 0;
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
  ids.clear();
  SORVIK_TRY(attributePatterns(muster, bytesOf(text), scratch, ids));
  std::uint64_t mask = 0;
  for (std::uint32_t id : ids) mask |= std::uint64_t{1} << id;
  return mask;
}

Result<MatchingScope> filterByMatching(std::span<const std::string_view> roots, const MatchingSpec& spec) {
  MatchingScope scope;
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
  if (scope.pattern_count == 0 || scope.pattern_count > kMaxMatchingPatterns) return Error::TooManyPatterns;
  const std::uint64_t every = scope.pattern_count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << scope.pattern_count) - 1;

  auto corpus = loadCorpusUnder(roots);
  if (!corpus) return corpus.error();
  scope.corpus = std::move(*corpus);

  auto scratch = makeMusterScratch(muster);
  if (!scratch) return scratch.error();
  std::vector<std::uint32_t> ids;
  try {
    for (std::size_t id = 0; id < scope.corpus.texts.size(); ++id) {
      auto mask = matchingMask(muster, scope.corpus.texts[id], *scratch, ids);
      if (!mask) return mask.error();
      if (*mask == 0 || (spec.match_all && *mask != every)) continue;
      scope.matched.push_back(static_cast<std::uint32_t>(id));
      scope.masks.push_back(*mask);
    }
    scope.matched.shrink_to_fit();
    scope.masks.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return scope;
}

void deinitMatchingScope(MatchingScope& scope) {
  scope.matched = {};
  scope.masks = {};
  scope.muster.reset();
  deinitLoadedCorpus(scope.corpus);
}

}  // namespace sorvik
