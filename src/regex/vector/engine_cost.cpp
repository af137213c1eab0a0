#include "regex/vector/engine_cost.h"

#include <cmath>

namespace sorvik {
namespace {

// Per-byte times of the NFA, (unused), the full DFA and the lazy DFA, then
// the literal and class-run engines' costs by variant index.
constexpr double kCostTable[8] = {86.669, 0.0, 1.924, 12.297, 740.0, 6090.0, 3090.0, 2590.0};
constexpr double kScale = 10000.0;
constexpr double kFullDfaTime = 1.924;

// The largest double below one half: adding it truncates halves upward
// without pushing x.4999… over.
constexpr double kJustBelowHalf = 0.49999999999999994;

EngineCost automatonCost(const AutomatonCostInput& in) {
  const double d = kCostTable[(static_cast<unsigned>(in.dfa_kind) & 3) ^ 2];
  const double r = d / kFullDfaTime;
  double g = d;
  if (in.skip_distance > 0) {
    const double f = 24.664 * r / in.skip_distance + 0.082;
    if (f < d || std::isnan(d)) g = f;
  }
  if (in.line_anchored) {
    const double h = r * 30.473 * 0.015625 + 0.098;
    if (h < g || std::isnan(g)) g = h;
  }
  return {roundCost(g * kScale), 0};
}

EngineCost literalCost(const LiteralCostInput& in) {
  return {roundCost(kCostTable[4 + ((static_cast<unsigned>(in.variant) & 3) ^ 2)]), 0};
}

EngineCost shuffleCost(const ShuffleCostInput& in) {
  const double s = (in.lane_width == 16 ? 0.848 : 0.0) + (in.end_rows ? 1.418 : 0.0);
  return {roundCost(s * kScale), roundCost(static_cast<double>(in.table_bytes) * 3.048)};
}

EngineCost bitSlicedCost(const BitSlicedCostInput& in) {
  const double e = in.program_size > 832 ? static_cast<double>(in.program_size - 832) : 0.0;
  return {roundCost((e * 1.092 * 0.0009765625 + 0.514) * kScale), roundCost(in.operation_count * 871.991)};
}

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// clang 14 deduces no aggregate's arguments without the guide.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::uint32_t roundCost(double x) {
  if (!(x > 0.0)) return 0;
  if (x >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(std::trunc(x + kJustBelowHalf));
}

EngineCost estimateEngineCost(const CostDescriptor& descriptor) {
  return std::visit(Overloaded{[](const AutomatonCostInput& in) { return automatonCost(in); },
                               [](const LiteralCostInput& in) { return literalCost(in); },
                               [](const ShuffleCostInput& in) { return shuffleCost(in); },
                               [](const BitSlicedCostInput& in) { return bitSlicedCost(in); }},
                    descriptor);
}

}  // namespace sorvik
