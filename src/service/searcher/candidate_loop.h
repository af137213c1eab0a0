// The searcher's road past line splitting: when a literal or byte-class
// prefilter exists and no option needs every line, the buffer is walked
// from one prefilter candidate to the next, and only the lines that hold
// one are tested and printed. It prints exactly what the line printer
// prints for the same buffer.
#pragma once

#include <cstdint>
#include <string_view>

#include "match/drivers/search_scratch.h"
#include "service/searcher/line_prefilter.h"
#include "service/searcher/searcher_state.h"

namespace sorvik {

// Whether the state's switches allow the loop: no invert, word, pass-through,
// per-match lines, statistics or no-skip switch, no context, no
// replacement, and a mode that prints lines, the path or a count.
bool candidateLoopApplies(const SearcherState& state);

// Runs the loop over state.data with a prefilter that is not None.
// Returns what printLines would.
std::uint64_t runCandidateLoop(SearcherState& state, SearchScratch& scratch, std::string_view path,
                               LinePrefilter& prefilter);

}  // namespace sorvik
