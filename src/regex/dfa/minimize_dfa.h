// Merges the equivalent states of a finished DFA by partition refinement.
// Shared by the code-point DFA and its byte-level expansion.
#pragma once

#include <cstdint>
#include <span>

#include "platform/result.h"

namespace sorvik {

// `tables` each hold `state_count` rows of `class_count` entries, an entry
// a target state or all ones for none; `labels` has one byte per state and
// only states with equal labels may merge. Returns the new state count and
// fills `state_map` (old id to new id; the identity when nothing merges).
// The first rows of the tables and labels become the merged DFA, each new
// state taking the rows of its lowest old state; later rows are left over.
// New ids keep the order of the lowest old state, so state 0 stays 0.
Result<std::uint32_t> minimizeDfa(std::uint32_t state_count, std::uint16_t class_count,
                                  std::span<const std::span<std::uint32_t>> tables, std::span<std::uint8_t> labels,
                                  std::span<std::uint32_t> state_map);

}  // namespace sorvik
