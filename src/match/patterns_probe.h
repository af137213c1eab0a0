// Whether one compiled pattern matches anywhere in a buffer, for the pattern
// set's file test and its per-line attribution: the literal road by a plain
// search, the own engine behind its required literal by the NFA. The faster
// engine ladder plugs in here; callers see only probePattern.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "match/engine_scratch.h"
#include "platform/result.h"
#include "regex/compiled_pattern.h"

namespace sorvik {

// One thread's working memory for one compiled pattern; empty for the
// literal road and for an empty pattern record.
struct PatternProbeScratch {
  std::unique_ptr<EngineScratch> engine;
};

// OutOfMemory when the engine's arrays do not fit.
Result<PatternProbeScratch> makePatternProbeScratch(const CompiledPattern& pattern);

// Lines are separated by '\n' inside the buffer: ^ and $ hold at them and no
// match crosses one unless the pattern itself names a newline.
bool probePattern(const CompiledPattern& pattern, PatternProbeScratch& scratch,
                  std::span<const std::uint8_t> text);

}  // namespace sorvik
