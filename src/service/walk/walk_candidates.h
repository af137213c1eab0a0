// The warm index's answer to a searching walk: which indexed files may hold a
// match. A walk reads it; whoever plans the search fills it, possibly while
// the walk already runs (`ready` then turns on from another thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/dir_listing.h"
#include "warm/warm_index.h"

namespace sorvik {

struct WalkCandidates {
  WarmIndex index;           // its path table names the documents
  DocPathTable path_lookup;  // over index.paths
  std::int64_t build_stamp_ns = 0;
  std::vector<std::uint64_t> candidate_bits;  // bit i of word i / 64: document i may match
  bool usable = false;
  std::atomic<bool> ready{false};
};

// What the candidates say of one walked file, in the order of the worker's
// four candidate counters.
enum class CandidateVerdict : std::uint8_t {
  UnchangedNonCandidate = 0,  // cannot match: not searched
  Changed = 1,                // a stamp missing or not older than the index
  NotInIndex = 2,
  UnchangedCandidate = 3,
};

// `path` is a walk path without "./". A file is unchanged only when both
// stamps are known and strictly older than the index's build stamp. A
// document past the end of the bitset counts as a candidate.
CandidateVerdict candidateVerdict(const WalkCandidates& candidates, std::string_view path,
                                  DirStamp mtime, DirStamp ctime);

}  // namespace sorvik
