/*
 * Builds the scratch in stages: nothing for a pattern without a regex part, then the is-match
 * scratch, then, for a word-bounded pattern, the span scratch with start offsets. lendScanStop
 * later hands one stop to each part built here.
 */
#include "match/drivers/pattern_scratch.h"

namespace sorvik {

Result<PatternScratch> makePatternScratch(const CompiledPattern& pattern) {
  PatternScratch scratch;
  if (pattern.regex == nullptr && !pattern.is_pcre2) return scratch;
  Result<SearchScratch> primary = makeMatchScratch(pattern);
  if (!primary) return primary.error();
  scratch.primary = std::move(*primary);
  scratch.kind = PatternScratchKind::Primary;
  if (!pattern.word) return scratch;
  Result<SearchScratch> confirmation = makeSearchScratch(pattern);
  if (!confirmation) return confirmation.error();
  scratch.confirmation = std::move(*confirmation);
  scratch.kind = PatternScratchKind::WithConfirmation;
  return scratch;
}

// The stop is also kept on the record itself, since testPattern's fixed-string finders read it
// from there.
void lendScanStop(PatternScratch& scratch, ScanStop* stop) {
  scratch.stop = stop;
  lendScanStop(scratch.primary, stop);
  if (scratch.confirmation) lendScanStop(*scratch.confirmation, stop);
}

}  // namespace sorvik
