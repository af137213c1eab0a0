#include "match/search_scratch.h"

namespace sorvik {
namespace {

using EngineBuilder = Result<std::unique_ptr<EngineScratch>> (*)(const CompiledRegex&);

Result<SearchScratch> buildScratch(const CompiledPattern& pattern, EngineBuilder build) {
  if (pattern.is_pcre2) return Error::Unsupported;
  SearchScratch scratch;
  if (pattern.regex == nullptr) return scratch;
  Result<std::unique_ptr<EngineScratch>> engine = build(*pattern.regex);
  if (!engine) return Error::OutOfMemory;
  scratch.engine = std::move(*engine);
  return scratch;
}

}  // namespace

Result<SearchScratch> makeSearchScratch(const CompiledPattern& pattern) {
  return buildScratch(pattern, &makeSpanEngineScratch);
}

Result<SearchScratch> makeMatchScratch(const CompiledPattern& pattern) {
  return buildScratch(pattern, &makeEngineScratch);
}

}  // namespace sorvik
