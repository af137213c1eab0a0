// The nibble filters one position at a time.
#include "match/literals/nibble_filters.h"

namespace sorvik {
namespace {

// Each step covers 16 positions and reads bytes p + k and p + k + 1, so the last byte it reads is
// data[p + 16] and it needs p + 17 <= size.
bool setScan(const LiteralSetMasks& masks, const std::uint8_t* data, std::uint64_t size, std::uint64_t& p,
             SetVisit visit, void* context) {
  SetLanes lanes;
  for (; p + 17 <= size; p += 16) {
    std::uint32_t lane_bits = 0;
    for (std::size_t k = 0; k < 16; ++k) {
      const std::uint8_t h0 = data[p + k], h1 = data[p + k + 1];
      std::uint8_t any = 0;
      for (std::size_t g = 0; g < masks.group_count; ++g) {
        const auto& t = masks.groups[g];
        // The AND of four entries keeps the literal bits whose tables admit both nibbles of both
        // bytes.
        lanes[g][k] = t[0][h0 & 15] & t[1][h0 >> 4] & t[2][h1 & 15] & t[3][h1 >> 4];
        any |= lanes[g][k];
      }
      // The lane is marked if any group holds a candidate there.
      if (any != 0) lane_bits |= 1u << k;
    }
    // Only steps with a candidate are visited; when the loop ends, p is the first position no step
    // covered.
    if (lane_bits != 0 && visit(context, p, lane_bits, lanes)) return true;
  }
  return false;
}

bool dragnetScan(const DragnetTable* tables, std::uint64_t group_count, const std::uint8_t* data, std::uint64_t size,
                 std::uint64_t& p, DragnetVisit visit, void* context) {
  DragnetLanes lanes;
  // Three bytes per position, so the last byte read is data[p + 17].
  for (; p + 18 <= size; p += 16) {
    std::uint32_t lane_bits = 0;
    for (std::size_t k = 0; k < 16; ++k) {
      const std::uint8_t h0 = data[p + k], h1 = data[p + k + 1], h2 = data[p + k + 2];
      std::uint8_t any = 0;
      for (std::size_t g = 0; g < group_count; ++g) {
        const DragnetTable* t = tables + g * 6;
        // The six tables of group g lie next to each other, starting at tables + 6g.
        lanes[g][k] = t[0][h0 & 15] & t[1][h0 >> 4] & t[2][h1 & 15] & t[3][h1 >> 4] & t[4][h2 & 15] & t[5][h2 >> 4];
        any |= lanes[g][k];
      }
      if (any != 0) lane_bits |= 1u << k;
    }
    if (lane_bits != 0 && visit(context, p, lane_bits, lanes)) return true;
  }
  return false;
}

}  // namespace

const NibbleFilters& scalarNibbleFilters() {
  static constexpr NibbleFilters kFilters{setScan, dragnetScan};
  return kFilters;
}

}  // namespace sorvik
