/*
 * Appends the decorations around printed lines to the searcher state's out buffer: coloured spans,
 * terminal hyperlinks, the prefix of path, line number, column and byte offset, listed paths,
 * counts and line ends. Every byte of colour or link markup added here is also added to
 * state.decoration, so the output budget can leave it out. link_open tracks an open hyperlink,
 * which writeLineEnd closes before the terminator. link_cache holds the expanded link template for
 * the last path, so consecutive lines of one file expand it only once.
 */
#include "service/printers/line_prefix.h"

#include <charconv>

#include "config/display_text.h"
#include "output/hyperlinks.h"

namespace sorvik {
namespace {

constexpr std::string_view kColourReset = "\x1b[0m";
constexpr std::string_view kLinkClose = "\x1b]8;;\x1b\\";

// A number as text without allocating.
class Decimal {
 public:
  // Twenty digits hold the largest uint64 value, so to_chars cannot run out of room here.
  explicit Decimal(std::uint64_t value) : end_(std::to_chars(digits_, digits_ + sizeof digits_, value).ptr) {}
  // Copies are deleted because end_ points into this object's own digits_.
  Decimal(const Decimal&) = delete;
  Decimal& operator=(const Decimal&) = delete;
  std::string_view text() const { return {digits_, static_cast<std::size_t>(end_ - digits_)}; }

 private:
  char digits_[20];
  char* end_;
};

bool colouring(const SearcherState& state, std::string_view colour) { return state.colour && !colour.empty(); }

// The path as a terminal may show it, in the path colour.
void writeShownPath(SearcherState& state, std::string_view path) {
  const std::string_view colour = state.printer.path_colour;
  const bool coloured = colouring(state, colour);
  if (coloured) state.out += colour;
  appendDisplayText(state.out, path);
  if (coloured) {
    state.out += kColourReset;
    state.decoration += colour.size() + kColourReset.size();
  }
}

}  // namespace

std::string_view lineTerminator(const PrinterSettings& printer) {
  if (printer.nul_data) return std::string_view("\0", 1);
  return printer.crlf ? "\r\n" : "\n";
}

void writeColourSpan(SearcherState& state, std::string_view colour, std::string_view text) {
  if (!colouring(state, colour)) {
    state.out += text;
    return;
  }
  state.out += colour;
  state.out += text;
  state.out += kColourReset;
  state.decoration += colour.size() + kColourReset.size();
}

bool writeHyperlinkUrl(SearcherState& state, std::string_view path, std::uint64_t line_number, std::uint64_t column,
                       bool path_shown) {
  const HyperlinkPosture& posture = hyperlinkPosture();
  // Never nests a link: when one is already open or links are off, nothing is written and false
  // tells the caller there is nothing to close.
  if (state.link_open || !posture.enabled) return false;
  if (!state.link_cache || state.link_cache_path != path) {
    state.link_cache_path.assign(path);
    state.link_cache = expandLinkFormat(posture, state.link_cache_path);
  }
  const LinkTemplate& link = *state.link_cache;
  // When the path will be shown and the template marks its path as holding control characters, no
  // link is written.
  if (path_shown && link.path_has_control) return false;

  const std::size_t before = state.out.size();
  state.out += link.segments.front();
  for (std::size_t i = 0; i < link.holes.size(); ++i) {
    const std::uint64_t value = link.holes[i] == LinkPieceKind::Column ? column : line_number;
    // A zero line or column, as passed for a path-only link, is written as 1.
    state.out += Decimal(value == 0 ? 1 : value).text();
    state.out += link.segments[i + 1];
  }
  state.link_open = true;
  state.decoration += state.out.size() - before;
  return true;
}

void closeOpenHyperlink(SearcherState& state) {
  if (!state.link_open) return;
  state.out += kLinkClose;
  state.decoration += kLinkClose.size();
  state.link_open = false;
}

std::uint64_t closeHyperlink(SearcherState& state, std::string_view path, std::string_view separator) {
  // Opens a link of its own only when none is open; a prefix link that is already open stays open
  // and covers the path.
  const bool opened = !state.link_open && writeHyperlinkUrl(state, path, 0, 0, true);
  writeShownPath(state, path);
  if (opened) closeOpenHyperlink(state);
  // Returns the offset where the separator starts, so writeLinePrefix can close a prefix-scoped
  // link there.
  const std::uint64_t before = state.out.size();
  if (state.printer.nul_after_path) state.out += '\0';
  else writeColourSpan(state, state.printer.separator_colour, separator);
  return before;
}

void writeLinePrefix(SearcherState& state, std::string_view path, std::uint64_t line_number, std::uint64_t column,
                     std::uint64_t byte_offset, bool is_match) {
  const PrinterSettings& printer = state.printer;
  const std::string_view separator = is_match ? printer.match_separator : printer.context_separator;
  const HyperlinkPosture& posture = hyperlinkPosture();
  const bool covers_prefix = posture.enabled && posture.scope != HyperlinkScope::Path &&
                             (state.show_path || printer.line_number || printer.byte_offset);
  if (covers_prefix) writeHyperlinkUrl(state, path, line_number, column, state.show_path);

  std::uint64_t last_separator = 0;
  if (state.show_path) last_separator = closeHyperlink(state, path, separator);
  if (printer.line_number) {
    writeColourSpan(state, printer.line_number_colour, Decimal(line_number).text());
    last_separator = state.out.size();
    writeColourSpan(state, printer.separator_colour, separator);
  }
  // A column of 0 is never printed, even when the column switch is on.
  if (printer.column && column != 0) {
    writeColourSpan(state, printer.column_colour, Decimal(column).text());
    last_separator = state.out.size();
    state.out += separator;
  }
  if (printer.byte_offset) {
    state.out += Decimal(byte_offset).text();
    last_separator = state.out.size();
    state.out += separator;
  }
  // Under the prefix scope the link ends before the last separator, so the
  // separator between prefix and text is not part of it.
  if (covers_prefix && posture.scope == HyperlinkScope::Prefix && state.link_open) {
    // Inserting at last_separator places the close before the final separator, so in path:12: the
    // close lands between 12 and its colon.
    state.out.insert(last_separator, kLinkClose);
    state.decoration += kLinkClose.size();
    state.link_open = false;
  }
}

void writeListedPath(SearcherState& state, std::string_view path) {
  const bool opened = writeHyperlinkUrl(state, path, 0, 0, true);
  writeShownPath(state, path);
  if (opened) closeOpenHyperlink(state);
  if (state.printer.nul_after_path) state.out += '\0';
  else state.out += lineTerminator(state.printer);
}

std::uint64_t writeCountLine(SearcherState& state, std::string_view path, std::uint64_t count) {
  // A zero count prints nothing and returns 0 unless zero counts are asked for.
  if (count == 0 && !state.printer.zero_counts) return 0;
  // closeHyperlink writes the path, its link and the colon in one call.
  if (state.show_path) closeHyperlink(state, path, ":");
  state.out += Decimal(count).text();
  writeLineEnd(state);
  return count;
}

void writeHeadingLine(SearcherState& state) {
  if (!state.printer.group_separator) return;
  state.out += *state.printer.group_separator;
  writeLineEnd(state);
}

void writeLineEnd(SearcherState& state) {
  closeOpenHyperlink(state);
  state.out += lineTerminator(state.printer);
}

}  // namespace sorvik
