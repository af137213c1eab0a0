#include "regex/byte_classes.h"

namespace sorvik {
namespace {

// Splits every class by membership in `set`; the new numbers follow first
// appearance, so the map stays canonical whatever the instruction order.
template <class InSet>
void refine(ByteClassMap& map, InSet in_set) {
  std::array<std::int16_t, 512> renumber;
  renumber.fill(-1);
  std::uint16_t count = 0;
  for (unsigned b = 0; b < 256; ++b) {
    const unsigned key = map.class_of[b] * 2u + (in_set(static_cast<std::uint8_t>(b)) ? 1 : 0);
    if (renumber[key] < 0) renumber[key] = static_cast<std::int16_t>(count++);
    map.class_of[b] = static_cast<std::uint8_t>(renumber[key]);
  }
  map.count = count;
}

}  // namespace

ByteClassMap computeByteClasses(std::span<const NfaInstruction> program, bool split_words) {
  ByteClassMap map;
  for (const NfaInstruction& instruction : program) {
    if (map.count == 256) break;
    if (instruction.kind() != InstructionKind::ByteSet) continue;
    refine(map, [&](std::uint8_t b) { return hasByte(instruction.set, b); });
  }
  if (split_words && map.count < 256) refine(map, isWordByte);
  for (unsigned b = 0; b < 256; ++b) map.representative[map.class_of[b]] = static_cast<std::uint8_t>(b);
  return map;
}

}  // namespace sorvik
