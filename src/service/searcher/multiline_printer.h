// The printer of patterns that must see the whole buffer at once (those
// that can match a line feed, with the multi-line switch): every match
// span is found over the buffer, mapped to the lines it touches, and
// printed in the current output mode with the line writers.
#pragma once

#include <cstdint>
#include <string_view>

#include "service/searcher/searcher_state.h"

namespace sorvik {

// Prints the data (state.data, which the printed offsets count from)
// through the state's output. Returns the number of
// matching items reported (matches or lines, by mode); 0 when nothing was
// printed.
std::uint64_t printMultiline(SearcherState& state, std::string_view path, std::string_view data);

}  // namespace sorvik
