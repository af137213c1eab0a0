/*
 * Decides how one walked file stands against the warm index: not in it, changed since the build,
 * or unchanged and then inside or outside the candidate bitset.
 */
#include "service/walk/walk_candidates.h"

namespace sorvik {

CandidateVerdict candidateVerdict(const WalkCandidates& candidates, std::string_view path,
                                  DirStamp mtime, DirStamp ctime) {
  const auto id = docIdForPath(candidates.path_lookup, candidates.index.paths, path);
  if (!id) return CandidateVerdict::NotInIndex;
  const std::int64_t built = candidates.build_stamp_ns;
  // A stamp equal to the build stamp already counts as changed.
  if (!mtime.known || !ctime.known || mtime.ns >= built || ctime.ns >= built)
    return CandidateVerdict::Changed;
  const std::size_t word = *id / 64;
  // A document the bitset does not reach was never ruled out.
  if (word >= candidates.candidate_bits.size()) return CandidateVerdict::UnchangedCandidate;
  // For example, document 70 sits in word 1 at bit 6.
  const bool set = (candidates.candidate_bits[word] >> (*id % 64)) & 1;
  return set ? CandidateVerdict::UnchangedCandidate : CandidateVerdict::UnchangedNonCandidate;
}

}  // namespace sorvik
