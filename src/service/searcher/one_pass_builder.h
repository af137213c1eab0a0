// The one-pass tables of a capture program. A program is one-pass when,
// from every state (the program start, and every place a consumed byte
// leads to), each byte can be consumed along one path of the closure at
// most, the match is reached along one path at most, and the conditions
// of every path can be told apart at run time; the closure is walked in
// the thread machine's priority order, so the tables answer exactly as
// the thread machine does.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "service/searcher/capture_program.h"

namespace sorvik {

// Past this many states the tables are not built: the transition index
// alone would take 2 MiB.
inline constexpr std::size_t kMaxOnePassStates = 4096;

// The tables, or none when the program is not one-pass or needs more
// states than kMaxOnePassStates. Allocation failure throws std::bad_alloc.
std::optional<OnePassTables> buildOnePassTables(std::span<const CaptureInstruction> instructions,
                                                std::uint32_t start, std::uint64_t slot_count);

}  // namespace sorvik
