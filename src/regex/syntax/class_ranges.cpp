/*
 * The set algebra that classes of code points are built from. canonicalizeRanges sorts, clips and
 * merges a list in place. Negation, intersection, removal and folding each call it before reading,
 * so ranges may be appended in any order between calls. applyClassSetOperation builds the
 * bracket-class operators from those pieces: difference is A ∩ ¬B, and symmetric difference is (A
 * − B) ∪ (B − A), made from two complements. Most results are appended in no particular order, and
 * the next operation that reads the list canonicalises it again.
 */
#include "regex/syntax/class_ranges.h"

#include <algorithm>

#include "platform/result.h"
#include "regex/unicode/unicode_data.h"

namespace sorvik {

void canonicalizeRanges(RangeList& list) {
  std::span<CodePointRange> ranges = list.ranges();
  std::size_t kept = 0;
  for (CodePointRange range : ranges) {
    // The write index never passes the read index, so compacting in place never overwrites a range
    // that has not been read yet.
    if (range.empty() || range.lo > kMaxCodePoint) continue;
    range.hi = std::min(range.hi, kMaxCodePoint);
    ranges[kept++] = range;
  }
  // Sorting by lo, then hi, puts every range that could merge with an earlier one directly after
  // it.
  std::sort(ranges.begin(), ranges.begin() + kept, [](CodePointRange a, CodePointRange b) {
    return a.lo != b.lo ? a.lo < b.lo : a.hi < b.hi;
  });
  std::size_t merged = 0;
  for (std::size_t i = 0; i < kept; ++i) {
    // hi is at most U+10FFFF here, so hi + 1 cannot wrap.
    if (merged > 0 && ranges[merged - 1].hi + 1 >= ranges[i].lo) {
      // The max is needed because an earlier range may already cover the later one. For example,
      // [0x41,0x5A] followed by [0x5B,0x60] touches (0x5A + 1 >= 0x5B) and becomes [0x41,0x60].
      ranges[merged - 1].hi = std::max(ranges[merged - 1].hi, ranges[i].hi);
    } else {
      ranges[merged++] = ranges[i];
    }
  }
  list.truncate(merged);
}

bool isCanonicalRanges(std::span<const CodePointRange> ranges) {
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (ranges[i].empty() || ranges[i].hi > kMaxCodePoint) return false;
    // Touching ranges fail the check as well, because canonicalisation would have merged them.
    if (i > 0 && ranges[i - 1].hi + 1 >= ranges[i].lo) return false;
  }
  return true;
}

Error negateCodePointClass(RangeList& list) {
  canonicalizeRanges(list);
  RangeList complement(list.allocator());
  // n disjoint ranges leave at most n + 1 gaps, so the appends below never grow the list and
  // cannot fail.
  SORVIK_TRY(complement.reserve(list.size() + 1));
  std::uint32_t next = 0;
  for (const CodePointRange& range : list.ranges()) {
    if (next < range.lo) SORVIK_TRY(complement.append(next, range.lo - 1));
    // hi is at most U+10FFFF, so next never wraps. For example, [0x41,0x5A] yields [0x0,0x40] and
    // then [0x5B,0x10FFFF].
    next = range.hi + 1;
  }
  // A last range ending at U+10FFFF leaves next at 0x110000, so no tail is added. An empty list
  // gives the whole range.
  if (next <= kMaxCodePoint) SORVIK_TRY(complement.append(next, kMaxCodePoint));
  list = std::move(complement);
  return Error::None;
}

Error intersectCodePointClasses(RangeList& a, RangeList& b) {
  canonicalizeRanges(a);
  canonicalizeRanges(b);
  RangeList both(a.allocator());
  std::span<const CodePointRange> x = a.ranges();
  std::span<const CodePointRange> y = b.ranges();
  std::size_t i = 0, j = 0;
  // This is a two-pointer walk. Whichever range ends first cannot overlap any later range of the
  // other list, so it is the one skipped. For example, x = [0,10],[20,30] and y = [5,25] give
  // [5,10] and [20,25], already canonical.
  while (i < x.size() && j < y.size()) {
    std::uint32_t lo = std::max(x[i].lo, y[j].lo);
    std::uint32_t hi = std::min(x[i].hi, y[j].hi);
    if (lo <= hi) SORVIK_TRY(both.append(lo, hi));
    if (x[i].hi < y[j].hi) {
      ++i;
    } else {
      ++j;
    }
  }
  a = std::move(both);
  return Error::None;
}

Error removeCodePoint(RangeList& list, std::uint32_t code_point) {
  canonicalizeRanges(list);
  std::span<CodePointRange> ranges = list.ranges();
  // In a canonical list, the first range whose hi reaches code_point is the only one that can
  // contain it.
  auto it = std::partition_point(ranges.begin(), ranges.end(),
                                 [&](const CodePointRange& r) { return r.hi < code_point; });
  if (it == ranges.end() || !it->contains(code_point)) return Error::None;
  std::size_t at = static_cast<std::size_t>(it - ranges.begin());
  CodePointRange found = *it;
  if (found.lo < code_point && code_point < found.hi) {
    // The range splits in two: shift the tail one place to make room.
    SORVIK_TRY(list.append(CodePointRange{}));
    ranges = list.ranges();
    // For example, removing 0x4D from [0x41,0x5A] leaves [0x41,0x4C] and [0x4E,0x5A] in its place.
    std::copy_backward(ranges.begin() + at + 1, ranges.end() - 1, ranges.end());
    ranges[at] = {found.lo, code_point - 1};
    ranges[at + 1] = {code_point + 1, found.hi};
  } else if (found.lo == found.hi) {
    // A one-point range disappears: the ranges after it move down one place.
    std::copy(ranges.begin() + at + 1, ranges.end(), ranges.begin() + at);
    list.truncate(list.size() - 1);
  } else if (found.lo == code_point) {
    ranges[at].lo = code_point + 1;
  } else {
    ranges[at].hi = code_point - 1;
  }
  return Error::None;
}

Error foldCaseRanges(RangeList& list) {
  canonicalizeRanges(list);
  // Partners are appended behind the canonical prefix, which is the part
  // searched; each entry already names its whole equivalence class.
  const std::size_t searched = list.size();
  // An empty class has no partners.
  if (searched == 0) return Error::None;
  auto appendPartners = [&](const SimpleFoldEntry& entry) -> Error {
    for (std::uint32_t k = 0; k < entry.length; ++k) {
      // Each entry's members occupy entry.length consecutive slots of kSimpleFoldMembers, from
      // entry.start. Each member is appended as a one-point range, duplicates included.
      std::uint32_t partner = kSimpleFoldMembers[entry.start + k];
      SORVIK_TRY(list.append(partner, partner));
    }
    return Error::None;
  };
  // A class of a few ranges, such as one literal character, finds its
  // members in the table; a larger one scans the table once. Both add the
  // same partners, and a folded pattern pays for each of its classes.
  constexpr std::size_t kFewRanges = 64;
  std::span<const SimpleFoldEntry> table(kSimpleFoldEntries);
  if (searched <= kFewRanges) {
    for (std::size_t i = 0; i < searched; ++i) {
      const CodePointRange range = list.ranges()[i];
      // The table is binary searched, so it must be sorted by code_point. Every entry from
      // range.lo through range.hi is visited.
      auto it = std::partition_point(table.begin(), table.end(),
                                     [&](const SimpleFoldEntry& e) { return e.code_point < range.lo; });
      for (; it != table.end() && it->code_point <= range.hi; ++it) SORVIK_TRY(appendPartners(*it));
    }
    return Error::None;
  }
  for (const SimpleFoldEntry& entry : table) {
    // The span is taken again on each pass because partner appends may have reallocated the list.
    // Only the canonical prefix is searched.
    std::span<const CodePointRange> members = list.ranges().first(searched);
    auto it = std::partition_point(members.begin(), members.end(),
                                   [&](const CodePointRange& r) { return r.hi < entry.code_point; });
    if (it == members.end() || !it->contains(entry.code_point)) continue;
    SORVIK_TRY(appendPartners(entry));
  }
  return Error::None;
}

Error appendByteRuns(const ByteSet& set, RangeList& list) {
  // b is unsigned rather than uint8_t so that the loop can reach 256 and stop. For example, the
  // bytes 0x30..0x39 and 0x41 give [0x30,0x39] and [0x41,0x41].
  for (unsigned b = 0; b < 256;) {
    if (!hasByte(set, static_cast<std::uint8_t>(b))) {
      ++b;
      continue;
    }
    unsigned end = b;
    while (end + 1 < 256 && hasByte(set, static_cast<std::uint8_t>(end + 1))) ++end;
    SORVIK_TRY(list.append(b, end));
    b = end + 1;
  }
  return Error::None;
}

Error applyClassSetOperation(RangeList& accumulator, RangeList& operand, ClassSetOperator op,
                             bool operator_seen) {
  // Items before the first operator are joined by union, unsorted.
  if (!operator_seen) return accumulator.appendNonEmpty(operand.ranges());
  switch (op) {
    case ClassSetOperator::Intersection:
      return intersectCodePointClasses(accumulator, operand);
    case ClassSetOperator::Difference:
      SORVIK_TRY(negateCodePointClass(operand));
      return intersectCodePointClasses(accumulator, operand);
    // Both complements are copied before either intersection runs, since each intersection
    // replaces one of the inputs.
    case ClassSetOperator::SymmetricDifference: {
      RangeList not_a(accumulator.allocator());
      SORVIK_TRY(not_a.appendNonEmpty(accumulator.ranges()));
      SORVIK_TRY(negateCodePointClass(not_a));
      RangeList not_b(operand.allocator());
      SORVIK_TRY(not_b.appendNonEmpty(operand.ranges()));
      SORVIK_TRY(negateCodePointClass(not_b));
      SORVIK_TRY(intersectCodePointClasses(accumulator, not_b));  // A - B
      SORVIK_TRY(intersectCodePointClasses(operand, not_a));      // B - A
      // A − B and B − A are disjoint, and their union is appended unsorted.
      return accumulator.appendNonEmpty(operand.ranges());
    }
  }
  return Error::None;
}

Error appendNegatedClass(ClassFlags flags, RangeList& destination, RangeList& source) {
  // Folding must come first. Negating [a] and then folding would bring 'a' back through its
  // partner 'A'.
  if (flags.ignore_case) SORVIK_TRY(foldCaseRanges(source));
  SORVIK_TRY(negateCodePointClass(source));
  // The '\n' is taken out of the complement, so a negated class cannot match a newline unless
  // whole_buffer is set.
  if (!flags.whole_buffer) SORVIK_TRY(removeCodePoint(source, '\n'));
  return destination.appendNonEmpty(source.ranges());
}

}  // namespace sorvik
