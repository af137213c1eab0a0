// The nibble filters of the literal-set scan and the dragnet, per vector
// path. A step looks at 16 (or, on wide paths, 32) consecutive start
// positions and gives, per mask group and lane, the bits of the literals
// or buckets whose first bytes' nibbles all agree there. The filters only
// propose: callers verify every candidate.
#pragma once

#include <array>
#include <cstdint>

#include "match/vector/vector_path.h"
#include "regex/literals/literal_set_masks.h"

namespace sorvik {

inline constexpr std::size_t kMaxStepLanes = 32;
using SetLanes = std::array<std::array<std::uint8_t, kMaxStepLanes>, kMaskGroups>;
using DragnetLanes = std::array<std::array<std::uint8_t, kMaxStepLanes>, 4>;
using DragnetTable = std::array<std::uint8_t, 16>;

// Called for each step with candidates: its first position, one bit per
// lane holding any, and the lanes. Returns true to end the scan there.
using SetVisit = bool (*)(void* context, std::uint64_t p, std::uint32_t lane_bits, const SetLanes& lanes);
using DragnetVisit = bool (*)(void* context, std::uint64_t p, std::uint32_t lane_bits, const DragnetLanes& lanes);

struct NibbleFilters {
  // From p, steps while the step's last lane has its second byte inside
  // `size`, visiting every step with a candidate. True when a visit ended
  // the scan; otherwise p is left at the first position no step covered.
  bool (*set_scan)(const LiteralSetMasks& masks, const std::uint8_t* data, std::uint64_t size, std::uint64_t& p,
                   SetVisit visit, void* context);
  // The same over three bytes per position (the third inside `size`), with
  // six tables per group: low/high nibble of bytes 0, 1 and 2.
  bool (*dragnet_scan)(const DragnetTable* tables, std::uint64_t group_count, const std::uint8_t* data,
                       std::uint64_t size, std::uint64_t& p, DragnetVisit visit, void* context);
};

// The base instruction set has no byte shuffle, so the Sse2 path is the
// scalar one here; a path the build lacks gives the scalar filters too.
const NibbleFilters& nibbleFilters(VectorPath path);
const NibbleFilters& activeNibbleFilters();

}  // namespace sorvik
