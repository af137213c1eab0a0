// One thread's working memory for one pattern on the PCRE2 road: PCRE2's
// match data, limits and JIT stack, and the is-match scratch of the
// pattern's own-engine prefilter when it has one.
#pragma once

#include <memory>

#include "match/nfa/engine_scratch.h"
#include "match/pcre/pcre2_scratch.h"
#include "platform/result.h"
#include "regex/compiled_pattern.h"

namespace sorvik {

struct Pcre2SearchScratch {
  Pcre2Scratch pcre2;
  std::unique_ptr<EngineScratch> prefilter;  // present exactly when the pattern has a prefilter
};

// With the pattern's limits block. OutOfMemory only; nothing is left
// behind on failure.
Result<std::unique_ptr<Pcre2SearchScratch>> makePcre2SearchScratch(const CompiledPattern& pattern);

}  // namespace sorvik
