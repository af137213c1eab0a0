// The scratch one thread keeps for one pattern of a set: the is-match
// scratch, and for a word-bounded regex a second one with start offsets
// that walks a line match by match.
#pragma once

#include <cstdint>
#include <optional>

#include "match/drivers/search_scratch.h"
#include "match/scan_stop.h"
#include "platform/result.h"
#include "regex/compiled_pattern.h"

namespace sorvik {

enum class PatternScratchKind : std::uint8_t {
  None = 0,              // no regex part: a plain fixed string, -w or not
  Primary = 1,           // the is-match scratch
  WithConfirmation = 2,  // and the span scratch of the -w walk
};

struct PatternScratch {
  SearchScratch primary;
  std::optional<SearchScratch> confirmation;
  PatternScratchKind kind = PatternScratchKind::None;
  // What the fixed-string finders charge; the engines' scratches hold it
  // too. Null: nothing cuts a test short.
  ScanStop* stop = nullptr;
};

// Errors: OutOfMemory.
Result<PatternScratch> makePatternScratch(const CompiledPattern& pattern);

// Lends every part of the scratch a stop (null: none), which must outlive
// their use of it.
void lendScanStop(PatternScratch& scratch, ScanStop* stop);

}  // namespace sorvik
