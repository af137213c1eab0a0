// Names as a terminal may be shown them. A file name can hold any byte; one
// passed through raw could break a row in two or reach the terminal as a
// command.
#pragma once

#include <string>
#include <string_view>

namespace sorvik {

// Appends the bytes with each control character (below 0x20, 0x7F, and the
// C1 controls U+0080 to U+009F) and each byte that is not well-formed UTF-8
// written as "\xHH", the byte in lowercase hex; everything else unchanged.
void appendDisplayText(std::string& out, std::string_view bytes);
std::string displayText(std::string_view bytes);

}  // namespace sorvik
