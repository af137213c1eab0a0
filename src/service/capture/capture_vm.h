// The capture program's thread machine: a backtracking-free simulation of
// the instructions, one pass over the bytes, threads kept in priority
// order with their own slots, so that the leftmost match wins and, among
// the matches from one start, the one of the preferred path
// (leftmost-first). Time is bounded by program size × bytes; nothing is
// allocated per call.
#pragma once

#include <cstdint>
#include <span>

#include "service/capture/capture_program.h"

namespace sorvik {

// The leftmost match at or after `start`: true with its groups in `slots`
// (unset groups all ones), false when there is none or `start` lies beyond
// the bytes. `slots` holds the program's slot count.
bool runCaptureVm(CaptureProgram& program, std::span<const std::uint8_t> bytes, std::uint64_t start,
                  std::span<std::uint64_t> slots);

}  // namespace sorvik
