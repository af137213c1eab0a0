// The stored byte pair of a needle, as compiled records keep it. The pair
// is chosen by the source-text model next to the finders
// (match/literals/literal_plan.h); this layer only holds the record and the hook through
// which a caller there hands its chooser down.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace sorvik {

// A stored pair for one needle; meaningless for any other needle.
struct LiteralPlan {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  bool rare = false;  // the byte at `first` is rare: blocks without it are skipped cheaply
};

// Makes the plan of a needle, or none. makeLiteralPlan (match/literals/literal_plan.h)
// is the one every caller passes; null means "store no plan".
using LiteralPlanner = std::optional<LiteralPlan> (*)(std::span<const std::uint8_t> needle);

}  // namespace sorvik
