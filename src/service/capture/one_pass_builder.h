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

#include "service/capture/capture_program.h"

namespace sorvik {

// Past this many states the tables are not built: the transition index
// alone would take 2 MiB.
inline constexpr std::size_t kMaxOnePassStates = 4096;

// Closures of different states may share long runs of instructions; the
// walks of all states together visit at most this many instructions per
// instruction of the program (plus kOnePassWorkFloor), so building stays
// linear in the program.
inline constexpr std::uint64_t kOnePassWorkPerInstruction = 16;
inline constexpr std::uint64_t kOnePassWorkFloor = std::uint64_t{1} << 16;

// The tables, or none when the program is not one-pass, needs more states
// than kMaxOnePassStates or more work than the bound above. Allocation failure throws std::bad_alloc.
std::optional<OnePassTables> buildOnePassTables(std::span<const CaptureInstruction> instructions,
                                                std::uint32_t start, std::uint64_t slot_count);

}  // namespace sorvik
