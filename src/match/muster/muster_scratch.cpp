/*
 * Builds one worker's scratch for a pattern set: a zeroed candidate bitset, a pattern scratch for
 * each pattern in pattern order, and one for the union pattern when the set has one.
 */
#include "match/muster/muster_scratch.h"

#include <new>

namespace sorvik {

Result<MusterScratch> makeMusterScratch(const Muster& muster) {
  try {
    MusterScratch scratch;
    // Rounds up, so 65 patterns need (65 + 63) / 64 = 2 words.
    scratch.candidates.assign((muster.patterns.size() + 63) / 64, 0);
    scratch.patterns.reserve(muster.patterns.size());
    for (const CompiledPattern& pattern : muster.patterns) {
      Result<PatternScratch> one = makePatternScratch(pattern);
      if (!one) return one.error();
      scratch.patterns.push_back(std::move(*one));
    }
    if (muster.has_union) {
      Result<PatternScratch> one = makePatternScratch(muster.union_pattern);
      if (!one) return one.error();
      scratch.union_scratch = std::move(*one);
    }
    return scratch;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace sorvik
