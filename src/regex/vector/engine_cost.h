// The fixed price list of the engines a compiled pattern may carry: a cost
// per input byte and a one-off setup, both in units of 1/10,000, so that
// the compile can keep the cheapest engine and the runtime can weigh a
// filter in front of it.
#pragma once

#include <cstdint>
#include <variant>

namespace sorvik {

// What kind of deterministic automaton the pattern has; the numbers are
// recorded in the engine record.
enum class DfaKind : std::uint8_t { Full = 0, Lazy = 1, None = 2 };

// Which engine answers; the numbers are recorded in the engine record.
enum class EngineKind : std::uint8_t { LiteralOrClassRun = 0, Automaton = 1, ShuffleDfa = 2, BitSliced = 3 };

// The conclusive literal or class-run engines.
enum class LiteralVariant : std::uint8_t { ClassRunRanges = 0, ClassRunTable = 1, OneLiteral = 2, LiteralSet = 3 };

struct AutomatonCostInput {
  std::uint16_t skip_distance = 0;  // of the start-state accelerator; 0 without one
  DfaKind dfa_kind = DfaKind::Full;
  bool line_anchored = false;
};

struct LiteralCostInput {
  LiteralVariant variant = LiteralVariant::OneLiteral;
};

struct ShuffleCostInput {
  std::uint64_t table_bytes = 4096;
  std::uint8_t lane_width = 16;
  bool end_rows = false;
};

struct BitSlicedCostInput {
  std::uint64_t program_size = 0;
  std::uint8_t operation_count = 0;
};

using CostDescriptor = std::variant<AutomatonCostInput, LiteralCostInput, ShuffleCostInput, BitSlicedCostInput>;

struct EngineCost {
  std::uint32_t cost = 0;
  std::uint32_t setup = 0;
  bool operator==(const EngineCost&) const = default;
};

// The default automaton price, used when pricing is skipped.
inline constexpr std::uint32_t kDefaultAutomatonCost = 19240;

// x × 1 (already scaled) to the stored unit: halves away from zero, 0 for
// anything not above 0 (NaN included), saturating at 0xFFFFFFFF.
std::uint32_t roundCost(double x);

EngineCost estimateEngineCost(const CostDescriptor& descriptor);

// Whether `later` replaces `best`: strictly cheaper per byte, or as cheap
// with a strictly lower setup. Earlier candidates win every other tie.
inline bool replacesCheapest(const EngineCost& later, const EngineCost& best) {
  return later.cost < best.cost || (later.cost == best.cost && later.setup < best.setup);
}

}  // namespace sorvik
