/*
 * Finds a byte string that every match of a PCRE pattern must contain. It makes one left-to-right
 * scan that collects runs of plain literal bytes. Metacharacters, groups, classes and non-literal
 * escapes end the current run and are skipped together with any quantifier after them. Any
 * top-level alternation, unscoped inline option or \Q gives an empty string, as does a longest run
 * shorter than kMinRequiredLiteral.
 */
#include "regex/pcre/pcre_required_literal.h"

#include <new>

#include "regex/pcre/pcre_syntax.h"

namespace sorvik {
namespace {

void endRun(LiteralRuns& runs) {
  // Only a strictly longer run replaces, so of "ab" then "cd" the first stays.
  if (runs.current.size() > runs.longest.size()) runs.longest = runs.current;
  runs.current.clear();
}

// Escapes that stand for one byte: \n \r \t, and a blank or ASCII
// punctuation other than '_'.
int literalEscapeByte(unsigned char e) {
  if (e == 'n') return '\n';
  if (e == 'r') return '\r';
  if (e == 't') return '\t';
  // Letters, digits and '_' return -1 and are measured by otherEscapeEnd instead.
  bool punctuation = (e >= 0x20 && e <= 0x2F) || (e >= 0x3A && e <= 0x40) ||
                     (e >= 0x5B && e <= 0x5E) || e == 0x60 || (e >= 0x7B && e <= 0x7E);
  return punctuation ? e : -1;
}

std::size_t closingAfter(std::string_view text, std::size_t pos, char closer) {
  std::size_t close = text.find(closer, pos);
  // Just past the closer, or the text end when there is none, so an unclosed brace takes the rest
  // of the text.
  return close == std::string_view::npos ? text.size() : close + 1;
}

// The end of an escape at `pos` ('\') that is not a literal byte.
std::size_t otherEscapeEnd(std::string_view text, std::size_t pos) {
  std::size_t p = pos + 2;
  // A trailing lone backslash runs to the end.
  if (pos + 1 >= text.size()) return text.size();
  unsigned char e = static_cast<unsigned char>(text[pos + 1]);
  auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
  switch (e) {
    case 'p': case 'P': case 'N': case 'o':
      if (at(p) == '{') return closingAfter(text, p + 1, '}');
      // Single-letter property: "\pL" at pos ends at pos + 3.
      if ((e == 'p' || e == 'P') && p < text.size()) return p + 1;
      return p;
    case 'c':
      return pcreEscapeEnd(text, pos);
    case 'g': case 'k':
      if (at(p) == '{') return closingAfter(text, p + 1, '}');
      if (at(p) == '<') return closingAfter(text, p + 1, '>');
      if (at(p) == '\'') return closingAfter(text, p + 1, '\'');
      while (p < text.size() && (isAsciiDigit(text[p]) || text[p] == '-' || text[p] == '+')) ++p;
      return p;
    case 'x':
      if (at(p) == '{') return closingAfter(text, p + 1, '}');
      // At most two hex digits: in "\x41B" the escape ends before 'B'.
      for (int k = 0; k < 2 && p < text.size() && isAsciiHexDigit(text[p]); ++k) ++p;
      return p;
    case '0':
      // Octal: the digits belong to the escape, not to the text after it.
      for (int k = 0; k < 2 && p < text.size() && text[p] >= '0' && text[p] <= '7'; ++k) ++p;
      return p;
    default:
      // \1 to \9 take every following digit; other letters such as \d end after two characters.
      if (isAsciiDigit(e))
        while (p < text.size() && isAsciiDigit(text[p])) ++p;
      return p;
  }
}

}  // namespace

Quantifier parseQuantifier(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return Quantifier{pos, QuantifierKind::None};
  Quantifier q{pos, QuantifierKind::None};
  char c = text[pos];
  if (c == '*' || c == '?') {
    q = Quantifier{pos + 1, QuantifierKind::Optional};
  } else if (c == '+') {
    q = Quantifier{pos + 1, QuantifierKind::Repeated};
  } else if (c == '{') {
    BraceQuantifier brace = readBraceQuantifier(text, pos);
    // An invalid brace is no quantifier: kind None, end at pos.
    if (!brace.valid) return q;
    // "{2}" and "{2,}" require the item; "{0,3}", and a brace whose minimum does not parse, make
    // it optional.
    bool at_least_once = brace.min_parses && brace.min > 0;
    q = Quantifier{brace.end, at_least_once ? QuantifierKind::Repeated : QuantifierKind::Optional};
  } else {
    return q;
  }
  // A lazy '?' or possessive '+' suffix belongs to the quantifier.
  if (q.end < text.size() && (text[q.end] == '?' || text[q.end] == '+')) ++q.end;
  return q;
}

Result<std::size_t> appendRequiredByte(LiteralRuns& runs, unsigned char byte,
                                       std::string_view text, std::size_t pos) {
  Quantifier q = parseQuantifier(text, pos);
  try {
    // A non-ASCII byte never joins a run, and an optional byte may be absent, so the run breaks
    // before either.
    if (byte >= 0x80 || q.kind == QuantifierKind::Optional) {
      endRun(runs);
    } else {
      runs.current.push_back(static_cast<char>(byte));
      // Example "ab+c": 'a' gives "a"; 'b' with '+' makes "ab", which ends and becomes longest;
      // 'c' starts a new run.
      if (q.kind == QuantifierKind::Repeated) endRun(runs);
    }
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return q.end;
}

bool holdsUnscopedOptionOrQuote(std::string_view pattern) {
  std::size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i];
    if (c == '\\') {
      // \Q anywhere gives up on the whole pattern.
      if (i + 1 < pattern.size() && pattern[i + 1] == 'Q') return true;
      i = pcreEscapeEnd(pattern, i);
    } else if (c == '[') {
      auto end = pcreClassEnd(pattern, i);
      // An unclosed class could hide \Q, so this gives up too.
      if (!end) return true;  // the class could hide \Q
      i = *end + 1;
    } else if (c == '(' && i + 1 < pattern.size() && pattern[i + 1] == '?') {
      std::size_t j = i + 2;
      while (j < pattern.size() &&
             (isAsciiLetter(pattern[j]) || pattern[j] == '-' || pattern[j] == '^'))
        ++j;
      // Letters, '-' or '^' then ')' is an option setting with no colon: "(?i)abc" gives up,
      // "(?i:abc)" does not.
      if (j < pattern.size() && pattern[j] == ')') return true;
      // Skips only "(?"; the group's contents are still scanned.
      i += 2;
    } else {
      ++i;
    }
  }
  return false;
}

Result<std::string> extractPcreLiteral(std::string_view pattern) {
  // An empty string means no required literal was found.
  if (holdsUnscopedOptionOrQuote(pattern)) return std::string();
  LiteralRuns runs;
  std::size_t i = 0;
  try {
    while (i < pattern.size()) {
      unsigned char c = static_cast<unsigned char>(pattern[i]);
      switch (c) {
        case '|':
          // Groups and classes are skipped whole, so only a top-level bar reaches here, and a
          // match can then avoid every run.
          return std::string();
        case '.': case '^': case '$':
          endRun(runs);
          i = parseQuantifier(pattern, i + 1).end;
          break;
        case '(': {
          endRun(runs);
          auto close = pcreGroupClose(pattern, i);
          // The group is skipped whole with its quantifier; an unclosed group ends the scan.
          i = close ? parseQuantifier(pattern, *close + 1).end : pattern.size();
          break;
        }
        case '[': {
          endRun(runs);
          auto close = pcreClassEnd(pattern, i);
          i = close ? parseQuantifier(pattern, *close + 1).end : pattern.size();
          break;
        }
        // Quantifier characters not consumed after an item, such as '{' in "ab{x", end the run.
        case '*': case '+': case '?': case '{': case '}':
          endRun(runs);
          ++i;
          break;
        case '\\': {
          int byte = i + 1 < pattern.size()
                         ? literalEscapeByte(static_cast<unsigned char>(pattern[i + 1]))
                         : -1;
          if (byte >= 0) {
            // A literal escape such as "\." joins as one byte; its quantifier is read from i + 2.
            auto next = appendRequiredByte(runs, static_cast<unsigned char>(byte), pattern, i + 2);
            if (!next) return next.error();
            i = *next;
          } else {
            endRun(runs);
            // The escape and any quantifier after it are skipped.
            i = parseQuantifier(pattern, otherEscapeEnd(pattern, i)).end;
          }
          break;
        }
        default: {
          auto next = appendRequiredByte(runs, c, pattern, i + 1);
          if (!next) return next.error();
          i = *next;
        }
      }
    }
    // Commits the run still open at the end of the text.
    endRun(runs);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  if (runs.longest.size() < kMinRequiredLiteral) return std::string();
  return std::move(runs.longest);
}

}  // namespace sorvik
