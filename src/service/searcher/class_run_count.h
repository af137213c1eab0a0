// The count mode of a pattern that is one class repeated: the lines that
// hold a long enough run of members are counted by the class-run scan over
// the whole buffer, one run search per counted line, without splitting the
// buffer into lines or testing them one by one.
#pragma once

#include <cstdint>
#include <string_view>

#include "service/searcher/searcher_state.h"

namespace sorvik {

// Whether the count of the state's buffer can be taken this way: the count
// mode of an own-engine class-run pattern whose runs stay inside a line
// and whose every run is a match, with no switch that changes which lines
// count (invert, word, no-skip, a carriage return the CRLF switch would
// leave out, the maximum count with after-context).
bool classRunCountFits(const SearcherState& state);

// Counts the lines and writes the count line. Returns the count.
std::uint64_t countClassRunLines(SearcherState& state, std::string_view path);

}  // namespace sorvik
