// The JSON string of the searcher's JSON lines: only what JSON requires is
// escaped (double quote, backslash, bytes below 0x20); every other byte,
// DEL and non-ASCII included, is copied as it is. Callers hand it text they
// know to be well-formed UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace sorvik {

// Appends the bytes between double quotes: backspace, tab, line feed, form
// feed and carriage return by their short escapes, the quote and the
// backslash behind a backslash, other bytes below 0x20 as "\u00" and two
// lower-case hexadecimal digits.
void writeJsonString(std::string& out, std::string_view bytes);

}  // namespace sorvik
