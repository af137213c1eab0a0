// The escapes shared by the pattern parser and its bracket classes: the
// numeric and named code points, and the byte-set meaning of an escape.
#pragma once

#include <cstdint>

#include "platform/result.h"
#include "regex/syntax/byte_set.h"
#include "regex/syntax/parse_state.h"

namespace sorvik {

struct CodePointEscape {
  std::uint32_t value = 0;
  bool raw_byte = false;  // \xHH and octal: a byte, not a character
};

// True for the letters and digits parseCodePointEscape reads: N U u x and
// the decimal digits.
bool startsCodePointEscape(unsigned char c);

// Reads \N{name}, \xHH, \x{H..}, \uHHHH, \u{H..}, \UHHHHHHHH, \U{H..} and
// the octal forms, with the position on the letter or first digit. One- and
// two-digit octals that do not start with 0 are accepted only in a class
// (elsewhere they would be backreferences). BadPattern for a malformed
// form, a surrogate or a value past U+10FFFF.
Result<CodePointEscape> parseCodePointEscape(ParseState& state, bool in_class);

// The byte-set meaning of the escape whose backslash was just consumed: a
// code point escape as its byte (BadPattern for a character above U+007F),
// \d \w \s as their ASCII sets, \D \W \S as their complements over all 256
// bytes, the control letters a f n r t v, and any other non-letter as
// itself. Other letters, \< and \>, and a backslash at the end are
// BadPattern.
Result<ByteSet> parseEscape(ParseState& state, bool in_class);

// The byte of a control escape letter (\a \f \n \r \t \v), or -1.
int controlEscapeByte(unsigned char letter);

}  // namespace sorvik
