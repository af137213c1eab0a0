/*
 * A recursive-descent parser from pattern text to a tree of arena nodes. parseRegex sets up a
 * ParseState from the flags. parseAlternation splits at '|', parseSequence chains atoms with their
 * quantifiers, and parseAtom dispatches to groups, classes, escapes and literals, with groups
 * recursing back into parseAlternation. One ParseState is shared throughout: it holds the
 * position, the capture count and the nesting depth, and flag groups change its mode fields for
 * their body only. Case folding, carriage-return stripping and word wrapping are applied to the
 * finished tree.
 */
#include "regex/syntax/parse_regex.h"

#include <new>
#include <optional>

#include "platform/utf8.h"
#include "regex/syntax/bracket_class.h"
#include "regex/syntax/node_builder.h"
#include "regex/syntax/parse_state.h"
#include "regex/syntax/regex_escape.h"
#include "regex/syntax/tree_passes.h"
#include "regex/unicode/unicode_property.h"

namespace sorvik {
namespace {

// readCount stops accumulating once past this value, and parseBraces rejects any count above it.
constexpr std::uint32_t kMaxRepeat = 1000;

// These are tab, LF, VT, FF, CR and space.
bool isBlank(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

Result<RegexNode*> parseAlternation(ParseState& state);

// Blanks and # comments in extended mode, (?#...) comments always.
Error skipTrivia(ParseState& state) {
  while (!state.atEnd()) {
    const unsigned char c = state.peek();
    if (isBlank(c) || c == '#') {
      // Outside extended mode, blanks and '#' are literal atoms, so nothing is skipped.
      if (!state.extended) return Error::None;
      if (c == '#') {
        std::size_t newline = state.text.find('\n', state.position);
        // The newline itself is left in place and is skipped as a blank on the next pass.
        state.position = newline == std::string_view::npos ? state.text.size() : newline;
      } else {
        ++state.position;
      }
    } else if (state.startsWith("(?#")) {
      std::size_t close = state.text.find(')', state.position + 3);
      // The comment ends at the first ')', so it cannot contain one. An unclosed (?# is an error.
      if (close == std::string_view::npos) return Error::BadPattern;
      state.position = close + 1;
    } else {
      return Error::None;
    }
  }
  return Error::None;
}

Result<RegexNode*> nodeOfClass(ParseState& state, RangeList& list) {
  // The Empty kind is only a placeholder, because classToNode sets the real kind.
  Result<RegexNode*> node = makeNode(*state.arena, RegexNodeKind::Empty);
  if (!node) return node;
  SORVIK_TRY(classToNode(list, *state.arena, **node));
  return node;
}

Result<RegexNode*> byteNode(ParseState& state, std::uint8_t byte) {
  ByteSet set{};
  addByteRange(set, byte, byte);
  return makeByteSetNode(*state.arena, set);
}

// The byte-mode node of one code point: the left-leaning concatenation of
// its UTF-8 bytes when it is a character above U+007F, so a quantifier
// after it repeats the whole character; else the one byte of its low bits.
Result<RegexNode*> encodeCodePointLiteral(ParseState& state, std::uint32_t value, bool is_code_point) {
  // A raw byte or an ASCII value becomes one byte. The cast keeps the value's low eight bits.
  if (!is_code_point || value <= 0x7F) return byteNode(state, static_cast<std::uint8_t>(value));
  if ((value >= 0xD800 && value <= 0xDFFF) || value > kMaxCodePoint) return Error::BadPattern;
  std::uint8_t bytes[4];
  int count;
  if (value <= 0x7FF) {
    // For example, U+00E9: 0xC0 | (0xE9 >> 6) = 0xC3, and the loop then gives 0x80 | (0xE9 & 0x3F)
    // = 0xA9.
    bytes[0] = static_cast<std::uint8_t>(0xC0 | (value >> 6));
    count = 2;
  } else if (value <= 0xFFFF) {
    bytes[0] = static_cast<std::uint8_t>(0xE0 | (value >> 12));
    count = 3;
  } else {
    bytes[0] = static_cast<std::uint8_t>(0xF0 | (value >> 18));
    count = 4;
  }
  for (int i = 1; i < count; ++i)
    bytes[i] = static_cast<std::uint8_t>(0x80 | ((value >> (6 * (count - 1 - i))) & 0x3F));
  Result<RegexNode*> result = byteNode(state, bytes[0]);
  // The loop stops once a pair fails, and that failure is what is returned.
  for (int i = 1; i < count && result; ++i) {
    Result<RegexNode*> next = byteNode(state, bytes[i]);
    if (!next) return next;
    result = makePairNode(*state.arena, RegexNodeKind::Concatenation, *result, *next);
  }
  return result;
}

Result<RegexNode*> parseDot(ParseState& state) {
  // Dot matches '\n' only when both dot_all and whole_buffer are set.
  const bool newline = state.dot_all && state.whole_buffer;
  if (!state.unicode) {
    ByteSet set{~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}};
    // This clears bit 10 of word 0, the '\n' byte.
    if (!newline) set[0] &= ~(std::uint64_t{1} << '\n');
    return makeByteSetNode(*state.arena, set);
  }
  RangeList list;
  SORVIK_TRY(list.append(0, kMaxCodePoint));
  if (!newline) SORVIK_TRY(removeCodePoint(list, '\n'));
  return nodeOfClass(state, list);
}

// A character whose first byte is at or above 0x80; a byte that does not
// start a well-formed sequence is an atom of its own.
Result<RegexNode*> parseLiteralCharacter(ParseState& state) {
  std::optional<Utf8Char> decoded = decodeUtf8(state.text, state.position);
  // The invalid byte is consumed alone, so parsing continues at the next byte.
  if (!decoded) return byteNode(state, static_cast<std::uint8_t>(state.text[state.position++]));
  state.position += decoded->length;
  // Unicode mode gives one class node, while byte mode gives the chain of UTF-8 bytes.
  if (state.unicode) return makeCodePointNode(*state.arena, decoded->code_point);
  return encodeCodePointLiteral(state, decoded->code_point, true);
}

// \b, \b{start}, \b{end}, \b{start-half}, \b{end-half}; the position is
// after the 'b'. A '{' not followed by a letter or '-' is left for the
// quantifier reader: \b{2} is \b twice.
Result<RegexNode*> parseWordBoundary(ParseState& state) {
  std::uint8_t code = kLookWordBoundary;
  if (state.remaining() > 0 && state.peek() == '{') {
    std::size_t end = state.position + 1;
    auto inRun = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; };
    while (end < state.text.size() && inRun(static_cast<unsigned char>(state.text[end]))) ++end;
    // Only a run of at least one letter or '-' is taken as a name. Otherwise the position stays on
    // the '{'.
    if (end > state.position + 1) {
      // A run that is not closed by '}', such as \b{st, is an error.
      if (end >= state.text.size() || state.text[end] != '}') return Error::BadPattern;
      std::string_view name = state.text.substr(state.position + 1, end - state.position - 1);
      if (name == "start") code = kLookWordStart;
      else if (name == "end") code = kLookWordEnd;
      else if (name == "start-half") code = kLookStartHalf;
      else if (name == "end-half") code = kLookEndHalf;
      else return Error::BadPattern;
      state.position = end + 1;
    }
  }
  return makeLookNode(*state.arena, code);
}

// After a backslash outside a class.
Result<RegexNode*> parseAtomEscape(ParseState& state) {
  if (state.atEnd()) return Error::BadPattern;
  RegexArena& arena = *state.arena;
  const unsigned char e = state.peek();
  switch (e) {
    case '<': ++state.position; return makeLookNode(arena, kLookWordStart);
    case '>': ++state.position; return makeLookNode(arena, kLookWordEnd);
    case 'B': ++state.position; return makeLookNode(arena, kLookNotBoundary);
    case 'A':
      ++state.position;
      return makeNode(arena, state.whole_buffer ? RegexNodeKind::BufferStart : RegexNodeKind::StartAnchor);
    case 'z': case 'Z':
      ++state.position;
      return makeNode(arena, state.whole_buffer ? RegexNodeKind::BufferEnd : RegexNodeKind::EndAnchor);
    case 'b': ++state.position; return parseWordBoundary(state);
    default: break;
  }
  // \d, \s, \w and \p are read here only in Unicode mode. In byte mode they fall through to
  // parseEscape's byte sets.
  if (state.unicode) {
    RangeList list;
    switch (e) {
      case 'd': case 'D': case 's': case 'S': case 'w': case 'W':
        ++state.position;
        SORVIK_TRY(perlClassRanges(state.classFlags(), list, static_cast<char>(e)));
        return nodeOfClass(state, list);
      case 'p': case 'P':
        ++state.position;
        SORVIK_TRY(parsePropertyEscape(state.text, state.position, state.classFlags(), list, e == 'P'));
        return nodeOfClass(state, list);
      default: break;
    }
  }
  if (startsCodePointEscape(e)) {
    Result<CodePointEscape> escape = parseCodePointEscape(state, false);
    if (!escape) return escape.error();
    if (state.unicode) return makeCodePointNode(arena, escape->value);
    // A raw-byte escape is encoded as a single byte, even when its value is above 0x7F.
    return encodeCodePointLiteral(state, escape->value, !escape->raw_byte);
  }
  Result<ByteSet> set = parseEscape(state, false);
  if (!set) return set.error();
  return makeByteSetNode(arena, *set);
}

Result<RegexNode*> parseBracketAtom(ParseState& state) {
  // class_work starts from zero for each bracket class.
  state.class_work = 0;
  if (!state.unicode) {
    Result<ByteSet> set = parseByteBracketClass(state);
    if (!set) return set.error();
    return makeByteSetNode(*state.arena, *set);
  }
  Result<RangeList> list = parseCodePointBracketClass(state);
  if (!list) return list.error();
  return nodeOfClass(state, *list);
}

// The body of a group up to its ')', which it consumes.
Result<RegexNode*> parseGroupBody(ParseState& state) {
  Result<RegexNode*> body = parseAlternation(state);
  if (!body) return body;
  if (state.atEnd() || state.peek() != ')') return Error::BadPattern;
  ++state.position;
  return body;
}

Result<RegexNode*> parseCaptureGroup(ParseState& state) {
  // The number is taken before the body is parsed, so in (a(b)) the outer group is 1 and the inner
  // group is 2.
  const std::uint32_t index = ++state.captures;  // outer groups number first
  Result<RegexNode*> body = parseGroupBody(state);
  if (!body) return body;
  return makeCaptureNode(*state.arena, *body, index);
}

// The name of (?<name>...) or (?P<name>...): any bytes up to the next '>'.
Result<std::string_view> parseGroupName(ParseState& state) {
  // A name can be empty but can never contain '>'.
  std::size_t close = state.text.find('>', state.position);
  if (close == std::string_view::npos) return Error::BadPattern;
  std::string_view name = state.text.substr(state.position, close - state.position);
  state.position = close + 1;
  return name;
}

// (?flags:...) with the position on the first flag letter. The flags hold
// for the body only; case-insensitivity can be switched on, never off.
Result<RegexNode*> parseFlagGroup(ParseState& state) {
  // The whole state is copied, but only the four mode fields are restored from it after the body.
  const ParseState saved = state;
  bool negative = false;
  for (;;) {
    if (state.atEnd()) return Error::BadPattern;
    const unsigned char c = state.peek();
    ++state.position;
    if (c == ':') break;
    switch (c) {
      case '-':
        // A second '-' is an error.
        if (negative) return Error::BadPattern;
        negative = true;
        break;
      case 'i':
        // An 'i' after '-' is rejected, which is why case-insensitivity cannot be switched off.
        if (negative) return Error::BadPattern;
        state.ignore_case = true;
        break;
      case 's': state.dot_all = !negative; break;
      case 'u': state.unicode = !negative; break;
      case 'x': state.extended = !negative; break;
      default: return Error::BadPattern;  // also a bare (?i)
    }
  }
  Result<RegexNode*> body = parseGroupBody(state);
  if (!body) return body;
  // The body is folded only when this group turned folding on, using the body's own Unicode mode.
  // If folding was already on outside, an enclosing group or parseRegex folds the whole tree.
  if (!saved.ignore_case && state.ignore_case) SORVIK_TRY(foldCaseInTree(*state.arena, *body, state.unicode));
  state.ignore_case = saved.ignore_case;
  state.dot_all = saved.dot_all;
  state.unicode = saved.unicode;
  state.extended = saved.extended;
  return body;
}

// After '(' and '?'.
Result<RegexNode*> parseGroupExtension(ParseState& state) {
  if (state.atEnd()) return Error::BadPattern;
  const unsigned char c = state.peek();
  switch (c) {
    case ':':
      ++state.position;
      return parseGroupBody(state);
    case '<':
      ++state.position;
      // The lookbehinds (?<= and (?<! are rejected.
      if (state.remaining() > 0 && (state.peek() == '=' || state.peek() == '!')) return Error::BadPattern;
      break;
    case 'P':
      ++state.position;
      if (state.atEnd() || state.peek() != '<') return Error::BadPattern;
      ++state.position;
      break;
    case '-': case 'i': case 's': case 'u': case 'x':
      return parseFlagGroup(state);
    default:
      return Error::BadPattern;  // lookahead, atomic groups, recursion, bare flags
  }
  Result<std::string_view> name = parseGroupName(state);
  if (!name) return name.error();
  // With no name list, names are parsed but not recorded.
  if (state.names != nullptr) {
    try {
      // captures + 1 is the number that parseCaptureGroup is about to assign. A failed allocation
      // in push_back is turned into OutOfMemory.
      state.names->push_back({std::string(*name), state.captures + 1});
    } catch (const std::bad_alloc&) {
      return Error::OutOfMemory;
    }
  }
  return parseCaptureGroup(state);
}

// The position is on the '('.
Result<RegexNode*> parseGroup(ParseState& state) {
  ++state.position;
  SORVIK_TRY(enterNesting(state));
  const bool extension = state.remaining() > 0 && state.peek() == '?';
  if (extension) ++state.position;
  Result<RegexNode*> group = extension ? parseGroupExtension(state) : parseCaptureGroup(state);
  // depth is restored on both the success and the failure path of the group.
  --state.depth;
  return group;
}

Result<RegexNode*> parseAtom(ParseState& state) {
  const unsigned char c = state.peek();
  switch (c) {
    case '^': ++state.position; return makeNode(*state.arena, RegexNodeKind::StartAnchor);
    case '$': ++state.position; return makeNode(*state.arena, RegexNodeKind::EndAnchor);
    case '.': ++state.position; return parseDot(state);
    case '[': ++state.position; return parseBracketAtom(state);
    case '(': return parseGroup(state);
    case '\\': ++state.position; return parseAtomEscape(state);
    // A quantifier after an atom is consumed in parseSequence, so one reaching this point has no
    // atom before it, as in *a or (+).
    case '*': case '+': case '?': case '{': return Error::BadPattern;  // nothing to repeat
    default: break;
  }
  // A byte at or above 0x80 may begin a multi-byte UTF-8 character.
  if (c >= 0x80) return parseLiteralCharacter(state);
  ++state.position;
  return byteNode(state, c);
}

// A repeat count; it stops growing past the largest allowed count, so a
// long number cannot overflow.
std::uint32_t readCount(ParseState& state) {
  std::uint32_t value = 0;
  while (state.remaining() > 0 && isDigit(state.peek())) {
    // For example, "99999" grows 9, 99, 999, 9999 and then stays at 9999. The largest possible
    // value is 10009, which fits easily.
    if (value <= kMaxRepeat) value = value * 10 + (state.peek() - '0');
    ++state.position;
  }
  return value;
}

bool readLazy(ParseState& state) {
  if (state.remaining() == 0 || state.peek() != '?') return false;
  ++state.position;
  return true;
}

// {n}, {n,m} and {n,}: n references to the one atom in a left-leaning
// chain, then the optional or open part. Nothing is copied.
Result<RegexNode*> buildRepeat(ParseState& state, RegexNode* atom, std::uint32_t n,
                               std::optional<std::uint32_t> m, bool lazy) {
  RegexArena& arena = *state.arena;
  RegexNode* mandatory = nullptr;
  // For example, a{3} becomes concat(concat(a, a), a).
  for (std::uint32_t i = 0; i < n; ++i) {
    if (mandatory == nullptr) {
      mandatory = atom;
      continue;
    }
    Result<RegexNode*> chain = makePairNode(arena, RegexNodeKind::Concatenation, mandatory, atom);
    if (!chain) return chain;
    mandatory = *chain;
  }
  if (m && *m == n) {
    // {0} and {0,0} produce an Empty node.
    if (mandatory != nullptr) return mandatory;
    return makeNode(arena, RegexNodeKind::Empty);
  }
  // Bounded: k = m - n optionals built inside out, optional(A A? ...).
  // Open: a star.
  Result<RegexNode*> rest = makeRepeatNode(arena, m ? RegexNodeKind::Optional : RegexNodeKind::Star, atom, lazy);
  // The loop runs m − n − 1 times. For example, a{1,3} gives concat(a, optional(concat(a,
  // optional(a)))).
  for (std::uint32_t i = 1; m && i < *m - n && rest; ++i) {
    Result<RegexNode*> inner = makePairNode(arena, RegexNodeKind::Concatenation, atom, *rest);
    if (!inner) return inner;
    rest = makeRepeatNode(arena, RegexNodeKind::Optional, *inner, lazy);
  }
  // When n is 0, the optional or open part stands alone.
  if (!rest || mandatory == nullptr) return rest;
  return makePairNode(arena, RegexNodeKind::Concatenation, mandatory, *rest);
}

// The position is on the '{'; no trivia is skipped inside the braces.
Result<RegexNode*> parseBraces(ParseState& state, RegexNode* atom) {
  ++state.position;
  // A brace must begin with a digit, so a{,3} is an error.
  if (state.remaining() == 0 || !isDigit(state.peek())) return Error::BadPattern;
  const std::uint32_t n = readCount(state);
  std::optional<std::uint32_t> m = n;
  if (state.remaining() > 0 && state.peek() == ',') {
    ++state.position;
    // {n,} has no upper bound, so m is reset and the tail becomes a star.
    if (state.remaining() > 0 && isDigit(state.peek())) m = readCount(state);
    else m.reset();
  }
  if (state.atEnd() || state.peek() != '}') return Error::BadPattern;
  ++state.position;
  const bool lazy = readLazy(state);
  // The bounds are checked only after the whole quantifier has been read. This rejects {3,2} and
  // any count above 1000.
  if (n > kMaxRepeat || (m && (*m > kMaxRepeat || *m < n))) return Error::BadPattern;
  return buildRepeat(state, atom, n, m, lazy);
}

// Applies the quantifier at the position to the atom.
Result<RegexNode*> applyQuantifier(ParseState& state, RegexNode* atom) {
  const unsigned char c = state.peek();
  if (c == '{') return parseBraces(state, atom);
  ++state.position;
  const RegexNodeKind kind =
      c == '*' ? RegexNodeKind::Star : c == '+' ? RegexNodeKind::Plus : RegexNodeKind::Optional;
  // A '?' straight after the quantifier makes it lazy.
  return makeRepeatNode(*state.arena, kind, atom, readLazy(state));
}

bool isQuantifier(unsigned char c) { return c == '*' || c == '+' || c == '?' || c == '{'; }

// One alternative: atoms and their quantifiers up to the end, a ')' or a
// '|', joined into a left-leaning chain.
Result<RegexNode*> parseSequence(ParseState& state) {
  RegexNode* sequence = nullptr;
  for (;;) {
    SORVIK_TRY(skipTrivia(state));
    // ')' and '|' are not consumed here; the caller handles them.
    if (state.atEnd() || state.peek() == ')' || state.peek() == '|') break;
    Result<RegexNode*> atom = parseAtom(state);
    if (!atom) return atom;
    for (;;) {
      SORVIK_TRY(skipTrivia(state));
      // Quantifiers stack: in a*? the '?' is read as laziness, while in a** the second star
      // repeats the first.
      if (state.atEnd() || !isQuantifier(state.peek())) break;
      atom = applyQuantifier(state, *atom);
      if (!atom) return atom;
    }
    if (sequence == nullptr) {
      sequence = *atom;
      continue;
    }
    Result<RegexNode*> chain = makePairNode(*state.arena, RegexNodeKind::Concatenation, sequence, *atom);
    if (!chain) return chain;
    sequence = *chain;
  }
  // An empty alternative, as in "a|" or "()", becomes an Empty node.
  if (sequence != nullptr) return sequence;
  return makeNode(*state.arena, RegexNodeKind::Empty);
}

// Sequences separated by '|', as a left-leaning chain: a|b|c is
// alternation(alternation(a, b), c).
Result<RegexNode*> parseAlternation(ParseState& state) {
  Result<RegexNode*> result = parseSequence(state);
  // The loop stops at the first failure and returns it.
  while (result && !state.atEnd() && state.peek() == '|') {
    ++state.position;
    Result<RegexNode*> next = parseSequence(state);
    if (!next) return next;
    result = makePairNode(*state.arena, RegexNodeKind::Alternation, *result, *next);
  }
  return result;
}

}  // namespace

Result<RegexNode*> parseRegex(RegexArena& arena, std::string_view pattern, const RegexFlags& flags,
                              GroupNames* names) {
  ParseState state;
  state.text = pattern;
  state.arena = &arena;
  state.names = names;
  state.dot_all = flags.dot_all != 0;
  state.whole_buffer = flags.wholeBuffer();
  state.ignore_case = flags.ignore_case != 0;
  state.unicode = flags.unicode != 0;
  state.extended = flags.extended != 0;
  Result<RegexNode*> root = parseAlternation(state);
  if (!root) return root;
  if (!state.atEnd()) return Error::BadPattern;  // a ')' without its '('
  // Folding the whole tree once also covers flag groups, which skipped folding because the flag
  // was already on.
  if (flags.ignore_case) SORVIK_TRY(foldCaseInTree(arena, *root, flags.unicode != 0));
  if (flags.strip_cr) SORVIK_TRY(stripCarriageReturn(arena, *root));
  if (!flags.word) return root;
  // The word flag wraps the tree as start-half, root, end-half.
  Result<RegexNode*> before = makeLookNode(arena, kLookStartHalf);
  Result<RegexNode*> after = makeLookNode(arena, kLookEndHalf);
  if (!before) return before;
  if (!after) return after;
  Result<RegexNode*> tail = makePairNode(arena, RegexNodeKind::Concatenation, *root, *after);
  if (!tail) return tail;
  return makePairNode(arena, RegexNodeKind::Concatenation, *before, *tail);
}

}  // namespace sorvik
