// One matching thread's working memory for a whole pattern set: a scratch
// per pattern, one for the union pattern, and the candidate bitset the
// literal tier fills. Built once per worker and reused for every buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "match/drivers/pattern_scratch.h"
#include "match/muster/muster.h"
#include "platform/result.h"

namespace sorvik {

struct MusterScratch {
  std::vector<PatternScratch> patterns;   // one per pattern, in pattern order
  PatternScratch union_scratch;          // kind None without a union pattern
  std::vector<std::uint64_t> candidates;      // ceil(N / 64) words
  std::vector<std::uint32_t> line_ids;        // one line's candidate patterns
};

// OutOfMemory when any part does not fit; nothing is kept then.
Result<MusterScratch> makeMusterScratch(const Muster& muster);

}  // namespace sorvik
