/*
 * Widens a PCRE-syntax pattern in two passes. GroupScan first walks the whole text and records
 * each capture's '(' offset, body start, ')' offset and name. Rewriter then walks it again and
 * appends to WideningState::output. Group bodies are rewritten by recursive widenPcrePattern calls
 * on slices, with `base` carrying each slice's offset so that every position compared against a
 * GroupSpan stays a whole-pattern offset. A backreference becomes a widened copy of its group's
 * body through inlineBackreference, and the state's expanding stack and depth cap stop cyclic or
 * runaway copies.
 */
#include "regex/pcre/pcre_widening.h"

#include <new>

#include "regex/pcre/pcre_syntax.h"

namespace sorvik {
namespace {

bool startsWith(std::string_view text, std::size_t pos, std::string_view prefix) {
  return text.substr(pos, prefix.size()) == prefix;
}

// The group scan's open levels: a capture level remembers its span.
struct Frame {
  bool capture = false;
  std::size_t span = 0;
};

class GroupScan {
 public:
  // Both tables are reserved to their caps, and the limit checks in named and push keep them
  // within those caps, so push_back never reallocates.
  explicit GroupScan(std::string_view pattern) : text_(pattern) {
    groups_.spans.reserve(kMaxPcreGroups);
    groups_.names.reserve(kMaxPcreGroups);
  }

  std::optional<PcreGroups> run() {
    std::size_t i = 0;
    // Steps over escapes and classes the same way pcreGroupClose does, so parentheses inside them
    // are never taken for group bounds.
    while (i < text_.size()) {
      char c = text_[i];
      if (c == '\\') {
        if (startsWith(text_, i, "\\Q")) return std::nullopt;
        i = pcreEscapeEnd(text_, i);
      } else if (c == '[') {
        auto end = pcreClassEnd(text_, i);
        if (!end) return std::nullopt;
        i = *end + 1;
      } else if (c == '(') {
        auto next = open(i);
        if (!next) return std::nullopt;
        i = *next;
      } else if (c == ')') {
        if (depth_ == 0) return std::nullopt;
        // A capture frame's body_end becomes the offset of its ')', which is where the rewriter's
        // `at < body_end` test and the inlined body's slice both end.
        const Frame& frame = frames_[--depth_];
        if (frame.capture) groups_.spans[frame.span].body_end = i;
        ++i;
      } else {
        ++i;
      }
    }
    // A level still open at the end, like a stray ')' above, makes the pattern unscannable.
    if (depth_ != 0) return std::nullopt;
    return std::move(groups_);
  }

 private:
  // The '(' at `i`: the position after what opens the level, or none.
  std::optional<std::size_t> open(std::size_t i) {
    // Comments and (?P=name) references open no level; the scan resumes after their first ')'.
    if (startsWith(text_, i, "(?#")) {
      std::size_t close = text_.find(')', i + 3);
      if (close == std::string_view::npos) return std::nullopt;
      return close + 1;
    }
    if (startsWith(text_, i, "(?P=")) {
      std::size_t close = text_.find(')', i + 4);
      if (close == std::string_view::npos) return std::nullopt;
      return close + 1;
    }
    if (startsWith(text_, i, "(?:") || startsWith(text_, i, "(?>") || startsWith(text_, i, "(?=") ||
        startsWith(text_, i, "(?!"))
      return push(false, i, 3);
    // Look-behinds are tested before "(?<" so that "(?<=" and "(?<!" are not taken for named
    // groups.
    if (startsWith(text_, i, "(?<=") || startsWith(text_, i, "(?<!")) return push(false, i, 4);
    if (startsWith(text_, i, "(?<")) return named(i, i + 3, '>');
    if (startsWith(text_, i, "(?P<")) return named(i, i + 4, '>');
    if (startsWith(text_, i, "(?'")) return named(i, i + 3, '\'');
    // Every other "(?" form, including option settings such as (?i), ends the scan with none.
    if (startsWith(text_, i, "(?")) return std::nullopt;
    // A verb such as (*UCP) is no capture; counting it would shift every
    // group number after it.
    if (startsWith(text_, i, "(*")) return push(false, i, 2);
    // A plain '(' is a numbered capture whose body starts right after it.
    return push(true, i, 1);
  }

  std::optional<std::size_t> named(std::size_t open, std::size_t name_start, char terminator) {
    std::size_t end = text_.find(terminator, name_start);
    // An empty name such as "(?<>" gives none.
    if (end == std::string_view::npos || end == name_start) return std::nullopt;
    // Checked before the name is recorded, so the name is not added for a group that push would
    // refuse as full. The number is spans.size()+1 because push appends this group next: in
    // "(a)(?<x>b)", x gets 2.
    if (groups_.spans.size() == kMaxPcreGroups) return std::nullopt;
    groups_.names.push_back(GroupName{text_.substr(name_start, end - name_start),
                                      static_cast<std::uint32_t>(groups_.spans.size() + 1)});
    return push(true, open, end + 1 - open);
  }

  std::optional<std::size_t> push(bool capture, std::size_t open, std::size_t opener_length) {
    // Non-capturing levels count toward the frame limit too, since every ')' pops a frame.
    if (depth_ == kMaxPcreFrames) return std::nullopt;
    Frame frame;
    if (capture) {
      if (groups_.spans.size() == kMaxPcreGroups) return std::nullopt;
      frame.capture = true;
      frame.span = groups_.spans.size();
      // body_end stays 0 until run() meets the matching ')'.
      groups_.spans.push_back(GroupSpan{open, open + opener_length, 0});
    }
    frames_[depth_++] = frame;
    return open + opener_length;
  }

  std::string_view text_;
  PcreGroups groups_;
  Frame frames_[kMaxPcreFrames];
  std::size_t depth_ = 0;
};

// Escapes that the class check and the rewriter copy through unchanged.
bool isPassingClassEscape(char c) {
  return std::string_view("dDsSwWafnrt").find(c) != std::string_view::npos;
}

// \p or \P at `pos` ('\'): the end of a one-letter or a non-empty braced
// property, or none.
std::optional<std::size_t> propertyEnd(std::string_view text, std::size_t pos) {
  std::size_t i = pos + 2;
  if (i >= text.size()) return std::nullopt;
  // \pL ends after its one letter and \p{Greek} after its '}'; "\p{}" and \p followed by a
  // non-letter give none.
  if (isAsciiLetter(text[i])) return i + 1;
  if (text[i] != '{') return std::nullopt;
  std::size_t close = text.find('}', i + 1);
  if (close == std::string_view::npos || close == i + 1) return std::nullopt;
  return close + 1;
}

// Whether the escapes of the class text[open..close] are ones the own
// syntax reads alike.
bool classEscapesPass(std::string_view text, std::size_t open, std::size_t close) {
  for (std::size_t i = open + 1; i < close;) {
    if (text[i] != '\\') {
      ++i;
      continue;
    }
    unsigned char e = static_cast<unsigned char>(text[i + 1]);
    // Escapes of non-alphanumeric bytes such as \] or \- pass as two-byte literals; letters and
    // digits outside the pass list, such as \h or \1, fail the class.
    if (isPassingClassEscape(static_cast<char>(e)) || (!isAsciiLetter(e) && !isAsciiDigit(e))) {
      i += 2;
    } else if (e == 'p' || e == 'P') {
      auto end = propertyEnd(text, i);
      // A property or hex escape must end inside the class; one whose braces run past the ']'
      // fails.
      if (!end || *end > close) return false;
      i = *end;
    } else if (e == 'x') {
      auto end = parseHexEscape(text, i + 2);
      if (!end || *end > close) return false;
      i = *end;
    } else {
      return false;
    }
  }
  return true;
}

// Decimal digits from `pos`: the value and the end, or none on overflow.
std::optional<std::uint32_t> readNumber(std::string_view digits) {
  // Empty text, a non-digit or a value above 32 bits gives none: "4294967296" fails at its last
  // digit.
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char d : digits) {
    if (!isAsciiDigit(d)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(d - '0');
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::size_t digitsEnd(std::string_view text, std::size_t pos) {
  while (pos < text.size() && isAsciiDigit(text[pos])) ++pos;
  return pos;
}

class Rewriter {
 public:
  Rewriter(WideningState& state, std::string_view text, std::uint64_t base)
      : state_(state), text_(text), base_(base) {}

  Error run() {
    while (i_ < text_.size()) {
      char c = text_[i_];
      Error error = Error::None;
      switch (c) {
        // Anchors only restrict where a match may stand, so dropping them together with any
        // quantifier after them only widens.
        case '^': case '$':
          i_ = skipQuantifier(text_, i_ + 1);
          break;
        // The quantifier is copied onto whatever was emitted just before it.
        case '*': case '+': case '?':
          error = emitQuantifier(i_ + 1);
          break;
        case '{':
          error = brace();
          break;
        case '}':
          // Not the end of a quantifier ('{' takes those whole): a literal.
          error = emit("\\}");
          ++i_;
          break;
        case '(':
          error = group();
          break;
        case '[':
          error = bracketClass();
          break;
        case '\\':
          error = escape();
          break;
        default:
          // Any other byte is copied as it stands.
          error = emit(text_.substr(i_, 1));
          ++i_;
      }
      // The first failure ends the walk; output already appended is left as it is.
      if (failed(error)) return error;
    }
    return Error::None;
  }

 private:
  Error emit(std::string_view bytes) { return appendWidened(state_, bytes); }

  // The quantifier text_[i_..end) is kept; a lazy suffix stays, a
  // possessive one goes.
  Error emitQuantifier(std::size_t end) {
    SORVIK_TRY(emit(text_.substr(i_, end - i_)));
    i_ = end;
    // For example, "a*?" stays "a*?", while "a*+" becomes "a*": the greedy form matches wherever
    // the possessive one does.
    if (i_ < text_.size() && text_[i_] == '?') {
      SORVIK_TRY(emit("?"));
      ++i_;
    } else if (i_ < text_.size() && text_[i_] == '+') {
      ++i_;
    }
    return Error::None;
  }

  Error brace() {
    BraceQuantifier q = readBraceQuantifier(text_, i_);
    // {n}, {n,} and {n,m} are copied, with the same lazy and possessive suffix handling as '*'.
    if (q.valid && q.has_min) return emitQuantifier(q.end);
    // {,m} is a quantifier to some PCRE2 releases and literal text to
    // others; neither reading can be assumed.
    if (q.valid) return Error::Bail;
    // A '{' that starts no quantifier, as in "a{x", is a literal and is emitted escaped.
    ++i_;
    return emit("\\{");
  }

  Error group() {
    // A comment is dropped up to its first ')'.
    if (startsWith(text_, i_, "(?#")) {
      std::size_t close = text_.find(')', i_ + 3);
      if (close == std::string_view::npos) return Error::Bail;
      i_ = close + 1;
      return Error::None;
    }
    auto close = pcreGroupClose(text_, i_);
    if (!close) return Error::Bail;
    std::size_t open = i_;
    std::size_t after = *close + 1;
    std::string_view body = text_.substr(open + 1, *close - open - 1);
    i_ = after;
    // A plain '(' stays a capture, and so do the named groups below, which lose only their names.
    if (body.empty() || (body[0] != '?' && body[0] != '*')) return capture(open + 1, *close);
    // A verb such as (*ACCEPT) or (*UCP) changes what matches.
    if (body[0] == '*' || body.size() < 2) return Error::Bail;
    // Atomic (?>...) becomes (?:...) and gives up its no-backtrack restriction; look-aheads and
    // look-behinds are dropped with any quantifier after them, because removing a restriction only
    // widens.
    switch (body[1]) {
      case ':': case '>':
        return nonCapture(open + 3, *close);
      case '=': case '!':
        i_ = skipQuantifier(text_, after);
        return Error::None;
      case '<':
        if (body.size() > 2 && (body[2] == '=' || body[2] == '!')) {
          i_ = skipQuantifier(text_, after);
          return Error::None;
        }
        return namedCapture(open + 3, *close, '>');
      case '\'':
        return namedCapture(open + 3, *close, '\'');
      case 'P':
        // (?P<name>...) becomes a plain capture, while (?P=name) is replaced by a copy of the
        // named group, with its offset taken at the '('.
        if (startsWith(body, 2, "<")) return namedCapture(open + 4, *close, '>');
        if (startsWith(body, 2, "="))
          return inlineNamedBackreference(state_, text_.substr(open + 4, *close - open - 4),
                                          base_ + open);
        return Error::Bail;
      default:
        return Error::Bail;
    }
  }

  Error capture(std::size_t body_start, std::size_t close) {
    SORVIK_TRY(emit("("));
    SORVIK_TRY(nested(body_start, close));
    return emit(")");
  }

  Error nonCapture(std::size_t body_start, std::size_t close) {
    SORVIK_TRY(emit("(?:"));
    SORVIK_TRY(nested(body_start, close));
    return emit(")");
  }

  Error namedCapture(std::size_t name_start, std::size_t close, char terminator) {
    std::size_t end = text_.find(terminator, name_start);
    // The name terminator must stand before the group's ')'; the copied body starts after it.
    if (end == std::string_view::npos || end >= close) return Error::Bail;
    return capture(end + 1, close);
  }

  Error nested(std::size_t body_start, std::size_t close) {
    // base_ + body_start keeps the nested rewriter's positions as whole-pattern offsets.
    return widenPcrePattern(state_, text_.substr(body_start, close - body_start),
                            base_ + body_start);
  }

  Error bracketClass() {
    auto close = pcreClassEnd(text_, i_);
    // The whole class, '[' through ']', is copied verbatim only when every escape in it passes
    // classEscapesPass.
    if (!close || *close - i_ + 1 < 2) return Error::Bail;
    if (!classEscapesPass(text_, i_, *close)) return Error::Bail;
    SORVIK_TRY(emit(text_.substr(i_, *close - i_ + 1)));
    i_ = *close + 1;
    return Error::None;
  }

  Error escape() {
    if (i_ + 1 >= text_.size()) return Error::Bail;
    unsigned char e = static_cast<unsigned char>(text_[i_ + 1]);
    std::uint64_t at = base_ + i_;
    // \0 begins no backreference and is not widened.
    if (e == '0') return Error::Bail;
    // All following digits are read as one decimal group number, so "\12" refers to group 12; a
    // number with no such group gives Bail in inlineBackreference.
    if (isAsciiDigit(e)) {
      std::size_t end = digitsEnd(text_, i_ + 1);
      auto number = readNumber(text_.substr(i_ + 1, end - i_ - 1));
      if (!number) return Error::Bail;
      i_ = end;
      return inlineBackreference(state_, *number, at);
    }
    if (isPassingClassEscape(static_cast<char>(e))) return copy(i_ + 2);
    switch (e) {
      // Assertions are dropped like anchors, together with any quantifier after them.
      case 'A': case 'B': case 'G': case 'Z': case 'b': case 'z':
        i_ = skipQuantifier(text_, i_ + 2);
        return Error::None;
      case 'p': case 'P': {
        auto end = propertyEnd(text_, i_);
        if (!end) return Error::Bail;
        return copy(*end);
      }
      case '<': case '>':
        // \< and \> become a bare '<' and '>'.
        i_ += 2;
        return emit(e == '<' ? "<" : ">");
      case 'g':
        return relativeOrNamed(at);
      case 'k':
        return namedReference(at);
      case 'x': {
        auto end = parseHexEscape(text_, i_ + 2);
        if (!end) return Error::Bail;
        return copy(*end);
      }
      default:
        // Any other letter escape gives Bail; an escaped punctuation byte such as "\." is copied
        // as it stands.
        if (isAsciiLetter(e)) return Error::Bail;
        return copy(i_ + 2);
    }
  }

  Error copy(std::size_t end) {
    SORVIK_TRY(emit(text_.substr(i_, end - i_)));
    i_ = end;
    return Error::None;
  }

  // \g{-N}, \g{N}, \gN, \g{name}.
  Error relativeOrNamed(std::uint64_t at) {
    std::size_t p = i_ + 2;
    if (p < text_.size() && isAsciiDigit(text_[p])) {
      std::size_t end = digitsEnd(text_, p);
      auto number = readNumber(text_.substr(p, end - p));
      if (!number) return Error::Bail;
      i_ = end;
      return inlineBackreference(state_, *number, at);
    }
    if (p >= text_.size() || text_[p] != '{') return Error::Bail;
    std::size_t close = text_.find('}', p + 1);
    if (close == std::string_view::npos || close == p + 1) return Error::Bail;
    std::string_view inside = text_.substr(p + 1, close - p - 1);
    i_ = close + 1;
    // In the relative form, `before` counts the captures whose '(' stands before the reference. In
    // "(a)(b)\g{-1}", before is 2, so \g{-1} names group 2 and \g{-2} names group 1, while \g{-3}
    // and \g{-0} give Bail.
    if (inside[0] == '-') {
      auto back = readNumber(inside.substr(1));
      if (!back || *back == 0) return Error::Bail;
      std::uint32_t before = 0;
      for (const GroupSpan& span : state_.groups)
        if (span.open < at) ++before;
      if (*back > before) return Error::Bail;
      return inlineBackreference(state_, before - *back + 1, at);
    }
    if (isAsciiDigit(inside[0])) {
      auto number = readNumber(inside);
      if (!number) return Error::Bail;
      return inlineBackreference(state_, *number, at);
    }
    // Braced text that is neither negative nor numeric is taken as a name.
    return inlineNamedBackreference(state_, inside, at);
  }

  // \k<name>, \k'name', \k{name}.
  Error namedReference(std::uint64_t at) {
    std::size_t p = i_ + 2;
    if (p >= text_.size()) return Error::Bail;
    // The opener picks its closer: '<' with '>', a quote with a quote, and '{' with '}'; anything
    // else gives Bail.
    char terminator = text_[p] == '<' ? '>' : text_[p] == '\'' ? '\'' : text_[p] == '{' ? '}' : 0;
    if (terminator == 0) return Error::Bail;
    std::size_t close = text_.find(terminator, p + 1);
    if (close == std::string_view::npos) return Error::Bail;
    i_ = close + 1;
    return inlineNamedBackreference(state_, text_.substr(p + 1, close - p - 1), at);
  }

  WideningState& state_;
  std::string_view text_;
  std::uint64_t base_;
  std::size_t i_ = 0;
};

}  // namespace

std::optional<PcreGroups> scanPcreGroups(std::string_view pattern) {
  return GroupScan(pattern).run();
}

Error widenPcrePattern(WideningState& state, std::string_view text, std::uint64_t base) {
  return Rewriter(state, text, base).run();
}

Error inlineBackreference(WideningState& state, std::uint32_t group, std::uint64_t at) {
  // Group numbers run from 1 to the number of captures the scan found.
  if (group == 0 || group > state.groups.size()) return Error::Bail;
  const GroupSpan& span = state.groups[group - 1];
  // The group's text holds the reference: the copy would hold it again.
  if (span.open <= at && at < span.body_end) return Error::Bail;
  // At most kMaxBackreferenceExpansions copies may be nested, and a group already being copied
  // cannot be copied again inside itself. If group 1 holds \2 and group 2 holds \1, the second
  // step finds 1 on the stack and gives Bail.
  if (state.depth == kMaxBackreferenceExpansions) return Error::Bail;
  for (std::uint64_t k = 0; k < state.depth; ++k)
    if (state.expanding[k] == group) return Error::Bail;
  state.expanding[state.depth++] = group;
  // The body is widened with its own start as base, so references inside it are checked against
  // whole-pattern offsets.
  Error error = appendWidened(state, "(?:");
  if (!failed(error))
    error = widenPcrePattern(
        state, state.pattern.substr(span.body_start, span.body_end - span.body_start),
        span.body_start);
  if (!failed(error)) error = appendWidened(state, ")");
  // The stack is popped on every path, so depth stays in step with expanding when an error is
  // returned.
  --state.depth;
  return error;
}

Error inlineNamedBackreference(WideningState& state, std::string_view name, std::uint64_t at) {
  // When several groups share a name, the first in names order wins.
  for (const GroupName& entry : state.names)
    if (entry.name == name) return inlineBackreference(state, entry.number, at);
  return Error::Bail;
}

std::size_t skipQuantifier(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return pos;
  std::size_t end = pos;
  char c = text[pos];
  if (c == '*' || c == '+' || c == '?') {
    end = pos + 1;
  } else if (c == '{') {
    BraceQuantifier q = readBraceQuantifier(text, pos);
    if (!q.valid) return pos;
    end = q.end;
  } else {
    return pos;
  }
  // A lazy '?' or possessive '+' after the quantifier is taken with it.
  if (end < text.size() && (text[end] == '?' || text[end] == '+')) ++end;
  return end;
}

Error appendWidened(WideningState& state, std::string_view bytes) {
  // Checked before appending, so output never exceeds the cap; because output is reserved to the
  // cap, appending does not reallocate.
  if (state.output.size() + bytes.size() > kMaxWidenedBytes) return Error::Bail;
  state.output.append(bytes);
  return Error::None;
}

std::optional<std::size_t> parseHexEscape(std::string_view text, std::size_t pos) {
  // In the braced form, at least one hex digit must be followed by '}': "{41}" ends after the '}',
  // while "{}" and "{4G" give none.
  if (pos < text.size() && text[pos] == '{') {
    std::size_t i = pos + 1;
    while (i < text.size() && isAsciiHexDigit(text[i])) ++i;
    if (i == pos + 1 || i >= text.size() || text[i] != '}') return std::nullopt;
    return i + 1;
  }
  // The unbraced form needs two hex digits: "41" gives pos + 2, "4" gives none.
  if (pos + 1 < text.size() && isAsciiHexDigit(text[pos]) && isAsciiHexDigit(text[pos + 1]))
    return pos + 2;
  return std::nullopt;
}

Result<std::string> widenPcreText(std::string_view pattern) {
  try {
    // The scan runs first, so every group span and name is known before any backreference is met,
    // even one that stands before its group.
    auto groups = scanPcreGroups(pattern);
    if (!groups) return Error::Bail;
    WideningState state;
    state.pattern = pattern;
    // The state's spans view the vectors held in `groups`, which lives until the rewrite is done.
    state.groups = groups->spans;
    state.names = groups->names;
    state.output.reserve(kMaxWidenedBytes);
    SORVIK_TRY(widenPcrePattern(state, pattern, 0));
    return std::move(state.output);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace sorvik
