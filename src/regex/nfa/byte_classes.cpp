#include "regex/nfa/byte_classes.h"

#include <vector>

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

// Sets already refined by, remembered in a direct-mapped table: a set met
// again changes nothing, and programs repeat their class tries many times.
// The table grows with the program's sets, so a small pattern does not pay
// for clearing a large one.
class SeenSets {
 public:
  explicit SeenSets(std::size_t sets) {
    std::size_t entries = 16;
    while (entries < 2 * sets && entries < kMaxEntries) entries *= 2;
    entries_.resize(entries);
  }

  // True when `set` was remembered; remembers it otherwise.
  bool check(const ByteSet& set) {
    std::uint64_t h = 0;
    for (std::uint64_t word : set) {
      h = (h ^ word) * 0x9E3779B97F4A7C15ull;
      h ^= h >> 32;
    }
    Entry& entry = entries_[h & (entries_.size() - 1)];
    if (entry.used && entry.set == set) return true;
    entry = {set, true};
    return false;
  }

 private:
  static constexpr std::size_t kMaxEntries = 16384;
  struct Entry {
    ByteSet set{};
    bool used = false;
  };
  std::vector<Entry> entries_;
};

ByteClassMap withRepresentatives(ByteClassMap map) {
  for (unsigned b = 0; b < 256; ++b) map.representative[map.class_of[b]] = static_cast<std::uint8_t>(b);
  return map;
}

}  // namespace

ByteClassMap computeByteClasses(std::span<const NfaInstruction> program, bool split_words) {
  ByteClassMap map;
  std::size_t sets = 0;
  for (const NfaInstruction& instruction : program) sets += instruction.kind() == InstructionKind::ByteSet;
  SeenSets seen(sets);
  for (const NfaInstruction& instruction : program) {
    if (map.count == 256) break;
    if (instruction.kind() != InstructionKind::ByteSet || seen.check(instruction.set)) continue;
    refine(map, [&](std::uint8_t b) { return hasByte(instruction.set, b); });
  }
  return split_words ? splitWordBytes(map) : withRepresentatives(map);
}

ByteClassMap splitWordBytes(ByteClassMap map) {
  if (map.count < 256) refine(map, isWordByte);
  return withRepresentatives(map);
}

}  // namespace sorvik
