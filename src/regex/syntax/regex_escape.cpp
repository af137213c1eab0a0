/*
 * Reads the escapes that follow a backslash, in a pattern or a bracket class. parseCodePointEscape
 * covers octal, fixed and braced hex, and named code points looked up by name, and refuses
 * surrogates and values past the maximum code point. parseEscape builds on it to give an escape's
 * meaning as a byte set: a code point escape becomes one byte, d w s take their POSIX sets
 * (complemented in upper case), control letters map to their bytes, and other non-letters stand
 * for themselves. On success each reader leaves the position just past the escape; a failure may
 * leave it partway.
 */
#include "regex/syntax/regex_escape.h"

#include <optional>

#include "regex/syntax/posix_class.h"
#include "regex/unicode/character_name.h"

namespace sorvik {
namespace {

// Returns the digit's value 0..15, or -1 for a byte that is not a hex digit.
int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isOctal(unsigned char c) { return c >= '0' && c <= '7'; }

// Exactly `digits` hex digits.
Result<std::uint32_t> readFixedHex(ParseState& state, int digits) {
  std::uint32_t value = 0;
  for (int i = 0; i < digits; ++i) {
    int digit = state.remaining() > 0 ? hexValue(state.peek()) : -1;
    if (digit < 0) return Error::BadPattern;
    value = value * 16 + static_cast<std::uint32_t>(digit);
    ++state.position;
  }
  return value;
}

// {H...}: the position is on the '{'. The value stops growing before it
// could pass U+10FFFF, so any number of leading zeros is free and an
// overlong number cannot overflow.
Result<std::uint32_t> readBracedHex(ParseState& state) {
  // Steps over '{'; the next check refuses empty braces, such as \x{}.
  ++state.position;
  if (state.remaining() == 0 || hexValue(state.peek()) < 0) return Error::BadPattern;
  std::uint32_t value = 0;
  while (state.remaining() > 0 && state.peek() != '}') {
    int digit = hexValue(state.peek());
    // The largest value still allowed to grow, 0x10FFF, reaches at most 0x10FFFF. In \x{110000},
    // the value 0x11000 is refused at the next digit, while leading zeros keep the value at 0 and
    // cost nothing.
    if (digit < 0 || value > 0x10FFF) return Error::BadPattern;
    value = value * 16 + static_cast<std::uint32_t>(digit);
    ++state.position;
  }
  // The text ended with no closing brace.
  if (state.atEnd()) return Error::BadPattern;
  ++state.position;
  return value;
}

// A '{' selects the braced form; otherwise exactly fixed_digits digits must follow.
Result<std::uint32_t> readHexForm(ParseState& state, int fixed_digits) {
  if (state.remaining() > 0 && state.peek() == '{') return readBracedHex(state);
  return readFixedHex(state, fixed_digits);
}

// The whole text between the braces is looked up as the name. The position moves past '}' only
// when the name is known.
Result<std::uint32_t> readCharacterName(ParseState& state) {
  if (state.remaining() == 0 || state.peek() != '{') return Error::BadPattern;
  std::size_t close = state.text.find('}', state.position + 1);
  if (close == std::string_view::npos) return Error::BadPattern;
  std::string_view name = state.text.substr(state.position + 1, close - state.position - 1);
  std::optional<std::uint32_t> code_point = lookupCharacterName(name);
  if (!code_point) return Error::BadPattern;
  state.position = close + 1;
  return *code_point;
}

Result<CodePointEscape> readOctal(ParseState& state, bool in_class) {
  const unsigned char first = state.peek();
  if (!isOctal(first)) return Error::BadPattern;  // \8 and \9
  std::uint32_t value = 0;
  int digits = 0;
  // Reads at most three octal digits; a fourth digit is left for the caller.
  while (digits < 3 && state.remaining() > 0 && isOctal(state.peek())) {
    value = value * 8 + (state.peek() - '0');
    ++state.position;
    ++digits;
  }
  // Three digits can reach 0777; anything above 0377, such as \400 (256), does not fit a byte.
  if (digits == 3 && value > 0377) return Error::BadPattern;
  // Outside a class, \0, \07 and \123 are read, while \12 is refused; inside a class, \12 gives
  // byte 10.
  if (digits < 3 && first != '0' && !in_class) return Error::BadPattern;
  return CodePointEscape{value, true};
}

}  // namespace

bool startsCodePointEscape(unsigned char c) {
  return c == 'N' || c == 'U' || c == 'u' || c == 'x' || (c >= '0' && c <= '9');
}

int controlEscapeByte(unsigned char letter) {
  switch (letter) {
    case 'a': return 0x07;
    case 'f': return 0x0C;
    case 'n': return 0x0A;
    case 'r': return 0x0D;
    case 't': return 0x09;
    case 'v': return 0x0B;
    default: return -1;
  }
}

Result<CodePointEscape> parseCodePointEscape(ParseState& state, bool in_class) {
  const unsigned char letter = state.peek();
  // The digit is not consumed here; readOctal starts on it.
  if (letter >= '0' && letter <= '9') return readOctal(state, in_class);
  ++state.position;
  // Starts as BadPattern, and each case of the switch replaces it with its reader's result.
  Result<std::uint32_t> value = Error::BadPattern;
  bool raw_byte = false;
  switch (letter) {
    case 'N': value = readCharacterName(state); break;
    case 'x':
      // Only the unbraced \xHH form is a raw byte; \x{E9} names the character U+00E9.
      raw_byte = state.remaining() == 0 || state.peek() != '{';
      value = readHexForm(state, 2);
      break;
    case 'u': value = readHexForm(state, 4); break;
    case 'U': value = readHexForm(state, 8); break;
    default: return Error::BadPattern;
  }
  if (!value) return value.error();
  // These limits apply to every hex and named form; octal has already returned with a value of at
  // most 0377.
  if ((*value >= 0xD800 && *value <= 0xDFFF) || *value > kMaxCodePoint) return Error::BadPattern;
  return CodePointEscape{*value, raw_byte};
}

Result<ByteSet> parseEscape(ParseState& state, bool in_class) {
  if (state.atEnd()) return Error::BadPattern;
  const unsigned char c = state.peek();
  ByteSet set{};
  if (startsCodePointEscape(c)) {
    Result<CodePointEscape> escape = parseCodePointEscape(state, in_class);
    if (!escape) return escape.error();
    // \xE9 is the raw byte 0xE9 and is kept, but \x{E9} is a character above U+007F and has no
    // single-byte meaning.
    if (escape->value > 0x7F && !escape->raw_byte) return Error::BadPattern;
    auto byte = static_cast<std::uint8_t>(escape->value);
    addByteRange(set, byte, byte);
    return set;
  }
  ++state.position;
  const char* posix_name = nullptr;
  // Only 'D'/'d', 'W'/'w' and 'S'/'s' can fold to these cases, so upper and lower case share one
  // lookup.
  switch (c | 0x20) {
    case 'd': posix_name = "digit"; break;
    case 'w': posix_name = "word"; break;
    case 's': posix_name = "space"; break;
    default: break;
  }
  const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  if (letter && posix_name != nullptr) {
    // All three names are rows of the POSIX table, so the lookup returns a set.
    set = *posixClassBytes(posix_name);
    // An upper-case letter flips every word of the set, so \D covers all 256 bytes except 0 to 9.
    if (c < 'a')
      for (std::uint64_t& word : set) word = ~word;
    return set;
  }
  if (int control = controlEscapeByte(c); control >= 0) {
    addByteRange(set, static_cast<std::uint8_t>(control), static_cast<std::uint8_t>(control));
    return set;
  }
  // Remaining letters such as \b, and also \< and \>, are refused; any other byte, such as \. or
  // \\, stands for itself.
  if (letter || c == '<' || c == '>') return Error::BadPattern;
  addByteRange(set, c, c);
  return set;
}

}  // namespace sorvik
