// The pattern's side of the crest sieve: up to eight alternative vectors of
// 48 lane minimums such that a file can hold a match only when its crest
// reaches every lane of at least one of them. It is derived bottom-up over
// the pattern's tree as requirement sets (requirement_profile.h).
#pragma once

#include <array>
#include <cstdint>

#include "regex/syntax/regex_node.h"
#include "service/kiln/file_crest.h"
#include "service/plan/plan_arena.h"
#include "service/plan/requirement_profile.h"

namespace sorvik {

// Slots beyond `count` are all zero. No slot in use is at most another on
// every lane. Empty (count 0) rejects no file.
struct QueryCrest {
  std::array<LaneRuns, kMaxProfileAlternatives> alternatives{};
  std::uint8_t count = 0;

  bool operator==(const QueryCrest&) const = default;
};

// The crest of the parsed pattern rooted at `root`. The walk's memo and
// stack live in `arena`; running out of it gives the empty crest. The walk
// is iterative, so a deep tree costs no stack of the calling thread.
QueryCrest buildQueryCrest(const RegexNode& root, PlanArena& arena);

// Whether the sieve can reject any file with the crest: false without
// alternatives or with one that is zero on every lane.
bool queryCrestActive(const QueryCrest& crest);

// The file's crest reaches every lane of the alternative.
bool crestReachesAlternative(const LaneRuns& alternative, const FileCrest& crest);

}  // namespace sorvik
