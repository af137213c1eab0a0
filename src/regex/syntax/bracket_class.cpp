/*
 * Parses a bracket class, after its '[', into either a byte set or a list of code point ranges
 * through one template, parseBracket, which walks items, ranges, POSIX names, nested classes and
 * the set operators &&, -- and ~~. The two mode structs supply the set type and each step: reading
 * one item, adding a range, a POSIX set or a nested set, folding the operand into the accumulator,
 * and negating. Items gather in an operand until an operator or the closing ']', and then apply
 * folds that operand into the accumulator. In code point mode, set operations charge
 * state.class_work, and going past kMaxClassWork rejects the pattern.
 */
#include "regex/syntax/bracket_class.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "platform/utf8.h"
#include "regex/syntax/class_ranges.h"
#include "regex/syntax/posix_class.h"
#include "regex/syntax/regex_escape.h"
#include "regex/unicode/unicode_property.h"

namespace sorvik {
namespace {

// One item of a class: a single character, or a class escape already
// added to the operand.
struct ClassItem {
  std::uint32_t value = 0;
  bool is_class = false;
};

bool isAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A negated class or POSIX item in byte mode: folded first under
// ignore_case, complemented, and without '\n' unless whole_buffer.
void negateBytes(const ParseState& state, ByteSet& set) {
  // Folding before complementing means [^a] under ignore_case excludes both 'a' and 'A'; folding
  // afterwards would put 'a' back through 'A'.
  if (state.ignore_case) foldAsciiLetters(set);
  for (std::uint64_t& word : set) word = ~word;
  // Bit 10 of the first word is '\n', so a negated item never matches a newline unless
  // whole_buffer is set.
  if (!state.whole_buffer) set[0] &= ~(std::uint64_t{1} << '\n');
}

struct ByteMode {
  using Set = ByteSet;
  ParseState& state;

  Set empty() const { return {}; }

  Result<ClassItem> item(Set& operand) {
    const unsigned char c = state.peek();
    ++state.position;
    if (c != '\\') return ClassItem{c, false};
    Result<ByteSet> set = parseEscape(state, true);
    if (!set) return set.error();
    int members = 0;
    for (std::uint64_t word : *set) members += std::popcount(word);
    // An escape naming exactly one byte becomes a plain character, so it can start or end a range;
    // larger sets go straight into the operand.
    if (members == 1) {
      for (unsigned b = 0; b < 256; ++b)
        if (hasByte(*set, static_cast<std::uint8_t>(b))) return ClassItem{b, false};
    }
    // The set is merged into the operand here, so the caller learns only that a class item stood
    // there.
    for (int w = 0; w < 4; ++w) operand[w] |= (*set)[w];
    return ClassItem{0, true};
  }

  Error addRange(Set& set, std::uint32_t lo, std::uint32_t hi) {
    addByteRange(set, static_cast<std::uint8_t>(lo), static_cast<std::uint8_t>(hi));
    return Error::None;
  }

  Error addPosix(Set& set, PosixClassItem posix) {
    if (posix.negated) negateBytes(state, posix.set);
    return addSet(set, posix.set);
  }

  Error addSet(Set& set, const Set& other) {
    for (int w = 0; w < 4; ++w) set[w] |= other[w];
    return Error::None;
  }

  // Before the first operator, each operand joins the accumulator as a union; after one has been
  // seen, the operator read last combines the two.
  Error apply(Set& accumulator, Set& operand, ClassSetOperator op, bool operator_seen) {
    for (int w = 0; w < 4; ++w) {
      if (!operator_seen) {
        accumulator[w] |= operand[w];
        continue;
      }
      switch (op) {
        case ClassSetOperator::Intersection: accumulator[w] &= operand[w]; break;
        case ClassSetOperator::Difference: accumulator[w] &= ~operand[w]; break;
        case ClassSetOperator::SymmetricDifference: accumulator[w] ^= operand[w]; break;
      }
    }
    return Error::None;
  }

  Error negate(Set& set) {
    negateBytes(state, set);
    return Error::None;
  }
};

// Appends leave a list unsorted; merging it whenever it has doubled since
// the last merge keeps a class of many repeated items from growing without
// bound, at amortised cost.
struct GrowingRanges {
  RangeList list;
  std::size_t merge_at = 1024;

  void tidy() {
    if (list.size() < merge_at) return;
    canonicalizeRanges(list);
    // After a merge, the next one waits until the list has doubled, never below 1024: a merge
    // leaving 800 ranges sets the next one at 1600.
    merge_at = std::max<std::size_t>(1024, 2 * list.size());
  }
};

struct CodePointMode {
  using Set = GrowingRanges;
  ParseState& state;

  Set empty() const { return {}; }

  // Operations cost the ranges they touch; see kMaxClassWork.
  Error charge(std::size_t ranges) {
    state.class_work += ranges;
    return state.class_work > kMaxClassWork ? Error::BadPattern : Error::None;
  }

  Result<ClassItem> item(Set& operand) {
    const unsigned char c = state.peek();
    if (c != '\\') {
      // ASCII bytes stand for themselves; other bytes are decoded as UTF-8, and a byte that does
      // not decode stands for its own value and advances one position.
      if (c < 0x80) {
        ++state.position;
        return ClassItem{c, false};
      }
      std::optional<Utf8Char> decoded = decodeUtf8(state.text, state.position);
      state.position += decoded ? decoded->length : 1;
      return ClassItem{decoded ? decoded->code_point : c, false};
    }
    ++state.position;
    if (state.atEnd()) return Error::BadPattern;
    const unsigned char e = state.peek();
    // Escapes that denote one code point give a plain item that can form a range.
    if (startsCodePointEscape(e)) {
      Result<CodePointEscape> escape = parseCodePointEscape(state, true);
      if (!escape) return escape.error();
      return ClassItem{escape->value, false};
    }
    ++state.position;
    const std::size_t before = operand.list.size();
    switch (e) {
      case 'd': case 'D': case 's': case 'S': case 'w': case 'W':
        SORVIK_TRY(perlClassRanges(state.classFlags(), operand.list, static_cast<char>(e)));
        break;
      case 'p': case 'P':
        SORVIK_TRY(parsePropertyEscape(state.text, state.position, state.classFlags(), operand.list,
                                       e == 'P'));
        break;
      default:
        // Control escapes give single characters; any other letter, '<' or '>' is rejected, and
        // escaped punctuation stands for itself.
        if (int control = controlEscapeByte(e); control >= 0)
          return ClassItem{static_cast<std::uint32_t>(control), false};
        if (isAsciiLetter(e) || e == '<' || e == '>') return Error::BadPattern;
        return ClassItem{e, false};
    }
    // Only the ranges this escape appended are charged, measured against the operand's size before
    // it.
    SORVIK_TRY(charge(operand.list.size() - before));
    operand.tidy();
    return ClassItem{0, true};
  }

  Error addRange(Set& set, std::uint32_t lo, std::uint32_t hi) {
    SORVIK_TRY(set.list.append(lo, hi));
    set.tidy();
    return Error::None;
  }

  Error addPosix(Set& set, const PosixClassItem& posix) {
    RangeList ranges;
    SORVIK_TRY(appendByteRuns(posix.set, ranges));
    // The POSIX byte set is turned into ranges first, and a negated item is complemented under the
    // class flags before it joins the set.
    if (posix.negated) SORVIK_TRY(appendNegatedClass(state.classFlags(), set.list, ranges));
    else SORVIK_TRY(set.list.appendNonEmpty(ranges.ranges()));
    set.tidy();
    return Error::None;
  }

  Error addSet(Set& set, const Set& other) {
    SORVIK_TRY(charge(other.list.size()));
    SORVIK_TRY(set.list.appendNonEmpty(other.list.ranges()));
    set.tidy();
    return Error::None;
  }

  Error apply(Set& accumulator, Set& operand, ClassSetOperator op, bool operator_seen) {
    // Charged by the sizes of both lists, since the operation touches each of them.
    SORVIK_TRY(charge(accumulator.list.size() + operand.list.size()));
    SORVIK_TRY(applyClassSetOperation(accumulator.list, operand.list, op, operator_seen));
    accumulator.tidy();
    return Error::None;
  }

  Error negate(Set& set) {
    RangeList negated;
    SORVIK_TRY(appendNegatedClass(state.classFlags(), negated, set.list));
    // The complement replaces the list rather than being appended to it.
    set.list = std::move(negated);
    return Error::None;
  }
};

std::optional<ClassSetOperator> operatorAt(const ParseState& state) {
  // Operators are doubled bytes, "&&", "--" or "~~"; a single '-' is left for ranges.
  if (state.remaining() < 2 || state.peek() != state.peek(1)) return std::nullopt;
  switch (state.peek()) {
    case '&': return ClassSetOperator::Intersection;
    case '-': return ClassSetOperator::Difference;
    case '~': return ClassSetOperator::SymmetricDifference;
    default: return std::nullopt;
  }
}

// A '-' that is followed by a byte other than ']'.
bool rangeDashAt(const ParseState& state) {
  // A '-' just before ']' is a literal, so "[a-]" holds 'a' and '-'.
  return state.remaining() >= 2 && state.peek() == '-' && state.peek(1) != ']';
}

// The class after its '['. Nested classes recurse, bounded by the nesting
// limit of the parse.
template <class Mode>
Result<typename Mode::Set> parseBracket(Mode& mode) {
  ParseState& state = mode.state;
  SORVIK_TRY(enterNesting(state));
  bool negated = false;
  if (state.remaining() > 0 && state.peek() == '^') {
    negated = true;
    ++state.position;
  }
  typename Mode::Set accumulator = mode.empty();
  typename Mode::Set operand = mode.empty();
  // op only takes effect once an operator has been seen, and that operator sets it first.
  ClassSetOperator op = ClassSetOperator::Intersection;
  bool operator_seen = false;
  for (bool first = true;; first = false) {
    if (state.atEnd()) return Error::BadPattern;
    const unsigned char c = state.peek();
    // A ']' that comes first in the class, as in "[]a]", is a member rather than the end.
    if (c == ']' && !first) {
      ++state.position;
      break;
    }
    if (std::optional<ClassSetOperator> next = operatorAt(state)) {
      state.position += 2;
      // For [a-z--aeiou], at "--" the a-z operand joins the empty accumulator by union and op
      // becomes Difference; the closing ']' then removes aeiou.
      SORVIK_TRY(mode.apply(accumulator, operand, op, operator_seen));
      operand = mode.empty();
      op = *next;
      operator_seen = true;
      continue;
    }
    if (c == '[') {
      // A "[:name:]" item is tried first; any other '[' opens a nested class whose set joins the
      // operand.
      Result<std::optional<PosixClassItem>> posix = parsePosixClassItem(state);
      if (!posix) return posix.error();
      if (*posix) {
        SORVIK_TRY(mode.addPosix(operand, **posix));
        continue;
      }
      ++state.position;
      Result<typename Mode::Set> nested = parseBracket(mode);
      if (!nested) return nested.error();
      SORVIK_TRY(mode.addSet(operand, *nested));
      continue;
    }
    Result<ClassItem> start = mode.item(operand);
    if (!start) return start.error();
    if (start->is_class) {
      // A class escape cannot bound a range, so [\d-z] is rejected.
      if (rangeDashAt(state)) return Error::BadPattern;  // [\d-z]
      continue;
    }
    std::uint32_t end = start->value;
    if (rangeDashAt(state)) {
      ++state.position;
      Result<ClassItem> last = mode.item(operand);
      if (!last) return last.error();
      // A range needs a single character at each end in ascending order, so [z-a] is rejected.
      if (last->is_class || last->value < start->value) return Error::BadPattern;
      end = last->value;
    }
    SORVIK_TRY(mode.addRange(operand, start->value, end));
  }
  SORVIK_TRY(mode.apply(accumulator, operand, op, operator_seen));
  // Negation applies to the result after all operators, so [^a--b] is the complement of a minus b.
  if (negated) SORVIK_TRY(mode.negate(accumulator));
  // The nesting depth is lowered only on this successful return.
  --state.depth;
  return accumulator;
}

}  // namespace

Result<std::optional<PosixClassItem>> parsePosixClassItem(ParseState& state) {
  if (!state.startsWith("[:")) return std::optional<PosixClassItem>();
  std::size_t at = state.position + 2;
  PosixClassItem item;
  if (at < state.text.size() && state.text[at] == '^') {
    item.negated = true;
    ++at;
  }
  // The name is the run of ASCII letters after "[:" or "[:^"; if ":]" does not follow it, this is
  // no POSIX item and the '[' is left to be read as a nested class.
  const std::size_t name_start = at;
  while (at < state.text.size() && isAsciiLetter(static_cast<unsigned char>(state.text[at]))) ++at;
  if (!state.text.substr(at).starts_with(":]")) return std::optional<PosixClassItem>();
  std::optional<ByteSet> set = posixClassBytes(state.text.substr(name_start, at - name_start));
  // A well-formed but unknown name is an error, not a literal.
  if (!set) return Error::BadPattern;
  item.set = *set;
  state.position = at + 2;
  return std::optional<PosixClassItem>(item);
}

Result<ByteSet> parseByteBracketClass(ParseState& state) {
  ByteMode mode{state};
  return parseBracket(mode);
}

Result<RangeList> parseCodePointBracketClass(ParseState& state) {
  CodePointMode mode{state};
  Result<GrowingRanges> set = parseBracket(mode);
  if (!set) return set.error();
  // The merge threshold is dropped and only the range list is returned.
  return std::move(set->list);
}

}  // namespace sorvik
