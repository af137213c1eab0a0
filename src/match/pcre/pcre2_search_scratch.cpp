/*
 * Builds one heap-held PCRE2 search scratch: PCRE2's handles first, then the prefilter's engine
 * scratch only when the pattern has one; on any failure the unique_ptr frees what was built.
 */
#include "match/pcre/pcre2_search_scratch.h"

#include <new>
#include <utility>

namespace sorvik {

Result<std::unique_ptr<Pcre2SearchScratch>> makePcre2SearchScratch(const CompiledPattern& pattern) {
  auto scratch = std::unique_ptr<Pcre2SearchScratch>(new (std::nothrow) Pcre2SearchScratch());
  if (!scratch) return Error::OutOfMemory;
  Result<Pcre2Scratch> pcre2 = makePcre2Scratch(pattern.pcre_code, pattern.pcre_limits);
  if (!pcre2) return pcre2.error();
  scratch->pcre2 = std::move(*pcre2);
  if (pattern.prefilter) {
    Result<std::unique_ptr<EngineScratch>> prefilter = makeEngineScratch(*pattern.prefilter);
    // Every prefilter failure is reported as OutOfMemory.
    if (!prefilter) return Error::OutOfMemory;
    scratch->prefilter = std::move(*prefilter);
  }
  return scratch;
}

}  // namespace sorvik
