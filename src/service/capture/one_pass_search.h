// The one-pass engine: one table lookup per byte over a capture program's
// one-pass tables, an attempt from each start position in turn. An attempt
// costs up to the rest of the bytes, so restarting everywhere can cost
// quadratic time; a budget of 4 × length + 1024 steps per call bounds it,
// and the engine gives up when an attempt ends past it.
#pragma once

#include <cstdint>
#include <span>

#include "service/capture/capture_program.h"

namespace sorvik {

enum class OnePassOutcome : std::uint8_t { Match, NoMatch, GaveUp };

// The leftmost match at or after `start`, its groups in `slots` on Match
// (unset groups all ones). On GaveUp the slots mean nothing and the caller
// asks the thread machine. `slots` holds the program's slot count.
OnePassOutcome runOnePass(CaptureProgram& program, std::span<const std::uint8_t> bytes, std::uint64_t start,
                          std::span<std::uint64_t> slots);

}  // namespace sorvik
