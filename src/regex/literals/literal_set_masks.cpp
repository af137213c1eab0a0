/*
 * Builds the nibble masks for 1 to 64 literals of at least two bytes each. Any other list returns
 * them all zero and not accepted.
 */
#include "regex/literals/literal_set_masks.h"

namespace sorvik {

LiteralSetMasks buildLiteralSetMasks(LiteralList literals) {
  LiteralSetMasks masks;
  if (literals.empty() || literals.size() > kMaxMaskedLiterals) return masks;
  for (const Literal& literal : literals)
    if (literal.size() < 2) return masks;
  for (std::size_t j = 0; j < literals.size(); ++j) {
    auto& tables = masks.groups[j / 8];
    // Literal j takes bit j % 8 of group j / 8, so literal 10 is bit 2 of group 1. group_count
    // rounds up, so 9 literals use 2 groups.
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << (j % 8));
    const std::uint8_t b0 = literals[j][0], b1 = literals[j][1];
    tables[0][b0 & 15] |= bit;
    tables[1][b0 >> 4] |= bit;
    tables[2][b1 & 15] |= bit;
    tables[3][b1 >> 4] |= bit;
  }
  masks.literals = literals;
  masks.group_count = static_cast<std::uint8_t>((literals.size() - 1) / 8 + 1);
  masks.accepted = true;
  return masks;
}

}  // namespace sorvik
