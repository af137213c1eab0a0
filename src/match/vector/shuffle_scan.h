// Scans with the shuffle automata of a compiled pattern. None allocates or
// fails, and each reads only its record and the bytes, so one record
// serves every thread. The drivers decide when to call them.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "regex/vector/shuffle_dfa.h"
#include "regex/vector/shuffle_filter.h"

namespace sorvik {

// Whether some line of the haystack matches, lines split at '\n' and each
// matched from the start. An empty line is invisible to the table: the
// caller answers it from the record's empty_line_matches. An empty
// haystack answers false.
bool shuffleDfaScan(const ShuffleDfa& dfa, std::span<const std::uint8_t> haystack);

// Whether the filter proves that the window, taken as one text, holds no
// match (its tables never reach an accepting position). False means only
// "maybe": the next engine decides. Reads the tables whatever `enabled`
// says; an empty window is rejected.
bool shuffleFilterRejectsWindow(const ShuffleFilter& filter, std::span<const std::uint8_t> window);

// The same for a whole document, cut into up to four streams at line ends
// (each restarts at the start state), for records whose document_enabled
// is set: the tables' '\n' rows return to the start, so restarting loses
// nothing.
bool shuffleFilterRejectsDocument(const ShuffleFilter& filter, std::span<const std::uint8_t> document);

// [begin, end) byte ranges of the document's streams: with one table and
// 256 bytes or more, four ranges each ending with a '\n' but the last;
// with two tables and 128 bytes or more, two; else the whole document.
struct FilterSegments {
  std::array<std::uint64_t, 5> bounds{};  // segment k is [bounds[k], bounds[k + 1])
  unsigned count = 1;
};
FilterSegments filterSegments(unsigned table_count, std::span<const std::uint8_t> document);

}  // namespace sorvik
