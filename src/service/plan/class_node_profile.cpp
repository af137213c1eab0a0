#include "service/plan/class_node_profile.h"

#include <algorithm>

#include "regex/unicode/unicode_property.h"

namespace sorvik {
namespace {

// The first range of the sorted, disjoint table that ends at or after `c`.
std::size_t firstEndingFrom(std::span<const CodePointRange> table, std::uint32_t c) {
  const auto at = std::partition_point(table.begin(), table.end(), [c](const CodePointRange& r) { return r.hi < c; });
  return static_cast<std::size_t>(at - table.begin());
}

// Every code point of `range` has the property; ranges that adjoin count
// as one.
bool coveredBy(std::span<const CodePointRange> table, CodePointRange range) {
  std::size_t at = firstEndingFrom(table, range.lo);
  if (at == table.size() || table[at].lo > range.lo) return false;
  std::uint32_t reach = table[at].hi;
  for (++at; reach < range.hi && at < table.size() && table[at].lo == reach + 1; ++at) reach = table[at].hi;
  return reach >= range.hi;
}

bool overlaps(std::span<const CodePointRange> table, CodePointRange range) {
  const std::size_t at = firstEndingFrom(table, range.lo);
  return at < table.size() && table[at].lo <= range.hi;
}

// Lanes 45-47: a run of one character when every member has the lane's
// property, a break when none has it, nothing otherwise.
void judgeUnicodeLanes(RequirementProfile& out, std::span<const CodePointRange> members,
                       const UnicodeLaneTables& tables) {
  for (std::size_t i = 0; i < tables.properties.size(); ++i) {
    if (!tables.properties[i]) continue;
    const std::span<const CodePointRange> table = *tables.properties[i];
    bool every = true;
    bool some = false;
    for (const CodePointRange& range : members) {
      if (range.empty()) continue;
      every = every && coveredBy(table, range);
      some = some || overlaps(table, range);
      if (!every && some) break;
    }
    const std::size_t lane = kFirstUnicodeLane + i;
    if (every) {
      out.longest_run[lane] = out.head_run[lane] = out.tail_run[lane] = 1;
      out.all_in_class[lane] = 1;
    } else if (!some) {
      out.has_break[lane] = 1;
    }
  }
}

std::uint16_t utf8Length(std::uint32_t code_point) {
  return code_point < 0x80 ? 1 : code_point < 0x800 ? 2 : code_point < 0x10000 ? 3 : 4;
}

}  // namespace

UnicodeLaneTables unicodeLaneTables() {
  return {{lookupUnicodeProperty("Nd"), lookupUnicodeProperty("L"), lookupUnicodeProperty("White_Space")}};
}

void byteSetProfile(RequirementProfile& out, const ByteSet& set, const UnicodeLaneTables& tables) {
  classProfile(out, set, 1, set);
  if (set[2] != 0 || set[3] != 0 || (set[0] | set[1]) == 0) return;
  // The members as runs of consecutive code points.
  CodePointRange members[64];
  std::size_t count = 0;
  for (unsigned b = 0; b < 0x80; ++b) {
    if (!hasByte(set, static_cast<std::uint8_t>(b))) continue;
    if (count != 0 && members[count - 1].hi + 1 == b) members[count - 1].hi = b;
    else members[count++] = {b, b};
  }
  judgeUnicodeLanes(out, {members, count}, tables);
}

void codePointClassProfile(RequirementProfile& out, std::span<const CodePointRange> ranges,
                           const UnicodeLaneTables& tables) {
  // Lanes 0-29 see every byte of a member's encoding; lanes 30-44 see its
  // first byte, since continuation bytes count for no character.
  ByteSet byte_set{};
  ByteSet char_set{};
  bool non_ascii = false;
  std::uint16_t shortest = 4;
  for (const CodePointRange& range : ranges) {
    if (range.empty()) continue;
    if (range.lo < 0x80) {
      const auto hi = static_cast<std::uint8_t>(std::min<std::uint32_t>(range.hi, 0x7F));
      addByteRange(byte_set, static_cast<std::uint8_t>(range.lo), hi);
      addByteRange(char_set, static_cast<std::uint8_t>(range.lo), hi);
    }
    non_ascii = non_ascii || range.hi >= 0x80;
    shortest = std::min(shortest, utf8Length(range.lo));
  }
  if (non_ascii) {
    addByteRange(byte_set, 0x80, 0xFF);
    addByteRange(char_set, 0xC0, 0xFF);
  }
  classProfile(out, byte_set, shortest, char_set);
  judgeUnicodeLanes(out, ranges, tables);
}

}  // namespace sorvik
