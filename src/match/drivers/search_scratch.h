// The scratch of the span search and of whole-buffer tests for one
// compiled pattern: the own engine's lists with start offsets, or for a
// PCRE2 pattern its match data and its prefilter's scratch. A plain fixed
// string needs no engine and gets an empty record.
#pragma once

#include <cstdint>
#include <memory>

#include "match/nfa/engine_scratch.h"
#include "match/pcre/pcre2_search_scratch.h"
#include "match/scan_stop.h"
#include "platform/result.h"
#include "regex/compiled_pattern.h"

namespace sorvik {

inline constexpr std::uint8_t kOwnEngineScratch = 0;
inline constexpr std::uint8_t kPcre2Scratch = 1;

struct SearchScratch {
  std::unique_ptr<EngineScratch> engine;  // null for a plain fixed string or a PCRE2 pattern
  std::unique_ptr<Pcre2SearchScratch> pcre2;  // a PCRE2 pattern's, else null
  std::uint8_t kind = kOwnEngineScratch;
};

// Lists with start offsets, for findNextMatch and isMatch. Errors:
// OutOfMemory.
Result<SearchScratch> makeSearchScratch(const CompiledPattern& pattern);

// Lists without start offsets, for the is-match drivers.
Result<SearchScratch> makeMatchScratch(const CompiledPattern& pattern);

// Lends the engines a stop to charge their work to (null: none); it must
// outlive their use of the scratch. A PCRE2 scratch takes none.
void lendScanStop(SearchScratch& scratch, ScanStop* stop);

}  // namespace sorvik
