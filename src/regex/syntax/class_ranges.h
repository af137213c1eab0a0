// The operations classes of code points are built with. Each canonicalises
// its input first, so appends in between may leave a list in any order; the
// only error is OutOfMemory, after which the list holds valid ranges but
// not necessarily the intended set.
#pragma once

#include <cstdint>
#include <span>

#include "platform/error.h"
#include "regex/syntax/byte_set.h"
#include "regex/syntax/code_point_range.h"

namespace sorvik {

// The two pattern switches a negated class depends on.
struct ClassFlags {
  bool ignore_case = false;   // fold the class before negating it
  bool whole_buffer = false;  // a negated class may match '\n'
};

// Sorted by lo then hi, empty ranges dropped, overlapping and touching
// ranges merged (previous hi + 1 < next lo afterwards). Parts above
// U+10FFFF are cut off: no code point lies there. Never allocates.
void canonicalizeRanges(RangeList& list);

// Sorted, non-empty, within U+10FFFF, neither overlapping nor touching.
bool isCanonicalRanges(std::span<const CodePointRange> ranges);

// list becomes its complement over U+0000..U+10FFFF.
Error negateCodePointClass(RangeList& list);

// a becomes a ∩ b; b is canonicalised on the way.
Error intersectCodePointClasses(RangeList& a, RangeList& b);

// Takes one code point out of the list.
Error removeCodePoint(RangeList& list, std::uint32_t code_point);

// Adds every simple case-folding partner of every member.
Error foldCaseRanges(RangeList& list);

// Appends each maximal run of the set's bytes as a range of the code
// points of the same values.
Error appendByteRuns(const ByteSet& set, RangeList& list);

// The operators of a bracket class, applied left to right.
enum class ClassSetOperator : std::uint8_t {
  Intersection,         // &&
  Difference,           // --
  SymmetricDifference,  // ~~
};

// Folds operand into accumulator: a plain union while no operator has
// been seen in the class, else the operator. operand is changed.
Error applyClassSetOperation(RangeList& accumulator, RangeList& operand, ClassSetOperator op,
                             bool operator_seen);

// Appends the negation of source to destination: source is folded first
// under ignore_case and loses '\n' unless whole_buffer. source is changed.
Error appendNegatedClass(ClassFlags flags, RangeList& destination, RangeList& source);

}  // namespace sorvik
