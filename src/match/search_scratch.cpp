#include "match/search_scratch.h"

namespace sorvik {
namespace {

using EngineBuilder = Result<std::unique_ptr<EngineScratch>> (*)(const CompiledRegex&);

Result<SearchScratch> buildScratch(const CompiledPattern& pattern, EngineBuilder build) {
  SearchScratch scratch;
  if (pattern.is_pcre2) {
    Result<std::unique_ptr<Pcre2SearchScratch>> pcre2 = makePcre2SearchScratch(pattern);
    if (!pcre2) return Error::OutOfMemory;
    scratch.pcre2 = std::move(*pcre2);
    scratch.kind = kPcre2Scratch;
    return scratch;
  }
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
