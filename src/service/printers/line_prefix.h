// Everything the printers write around a line's text, into the searcher
// state's output: the prefix of path, line number, column and byte offset,
// colour spans, terminal links, the path lines of the list modes, count
// lines and the group separator line.
//
// Colour and link bytes are counted in state.decoration, which the output
// budget leaves out. Paths are shown as a terminal may show them (control
// bytes and bytes outside UTF-8 escaped), as every path line of a walk is.
// The link posture is the process-wide one (hyperlinkPosture()).
#pragma once

#include <cstdint>
#include <string_view>

#include "service/searcher/searcher_state.h"

namespace sorvik {

// The terminator of printed lines: NUL with the NUL-data switch, else
// "\r\n" with the CRLF switch, else "\n".
std::string_view lineTerminator(const PrinterSettings& printer);

// The text in the colour followed by a reset, or the text alone when
// colours are off or the colour is empty.
void writeColourSpan(SearcherState& state, std::string_view colour, std::string_view text);

// Opens a link to the path at the line and column (a 0 is written as 1),
// unless one is open, links are off, or the path is shown and holds a
// control byte. True when this call opened one.
bool writeHyperlinkUrl(SearcherState& state, std::string_view path, std::uint64_t line_number,
                       std::uint64_t column, bool path_shown);

// Ends the open link, if any.
void closeOpenHyperlink(SearcherState& state);

// The path segment of a prefix: the path in the path colour (linked on its
// own unless a link is already open), then NUL with the NUL-after-path
// switch, else the separator in the separator colour. Returns the length of
// the output before that separator.
std::uint64_t closeHyperlink(SearcherState& state, std::string_view path, std::string_view separator);

// The prefix of one output line: path, line number, column (when not 0) and
// byte offset as the switches ask, each followed by the match separator or,
// for a context line, the context separator. Under the prefix link scope
// the link covers the prefix but its last separator; under the row scope
// it stays open until the line's terminator.
void writeLinePrefix(SearcherState& state, std::string_view path, std::uint64_t line_number, std::uint64_t column,
                     std::uint64_t byte_offset, bool is_match);

// A path line of the list modes and of the heading.
void writeListedPath(SearcherState& state, std::string_view path);

// "path:count" (or "count" without the path prefix) and the terminator; a
// count of 0 only with the zero-counts switch. Returns the count.
std::uint64_t writeCountLine(SearcherState& state, std::string_view path, std::uint64_t count);

// The group separator text and the terminator, when there is a text.
void writeHeadingLine(SearcherState& state);

// Closes an open link, then writes the terminator.
void writeLineEnd(SearcherState& state);

}  // namespace sorvik
