/*
 * Prints whole-buffer matches, already mapped onto the buffer's lines, as output lines. The spans
 * are grouped by matchOffsetsToLines, then printed as marked whole lines, per-match lines, matched
 * pieces only, replaced matches or replaced groups, or as every line with the invert switch.
 * WindowCursor is the state shared across groups: it remembers the last printed line so that
 * context windows never print a line twice, and it places the group separators. Each line goes out
 * as writeLinePrefix followed by printMatchedLine or the colour writers, appended to state.out.
 */
#include "service/searcher/multiline_output.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "service/printers/accepted_matches.h"
#include "service/printers/line_prefix.h"
#include "service/printers/matched_line.h"
#include "service/printers/replacement.h"
#include "service/searcher/match_groups.h"

namespace sorvik {
namespace {

using Lines = std::span<const LineSpan>;
using Spans = std::span<const MatchSpan>;

std::size_t plusSaturated(std::size_t index, std::uint64_t count) {
  const std::size_t most = std::numeric_limits<std::size_t>::max();
  // Keeps a huge context count from wrapping around. With index 5 and the count at the maximum,
  // the result is the maximum, and callers then clamp it to the last line.
  return count > most - index ? most : index + static_cast<std::size_t>(count);
}

// end < next only when a terminator byte follows the line; an unterminated last line has end ==
// next.
bool hasTerminator(const LineSpan& line) { return line.end < line.next; }

// One line of the buffer with its prefix; a match line with a replacement
// set is printed replaced.
void printBufferLine(SearcherState& state, std::string_view path, Lines lines, std::size_t i, bool is_match,
                     std::uint64_t column) {
  const LineSpan& line = lines[i];
  const std::string_view text = lineText(state.data, line);
  writeLinePrefix(state, path, i + 1, is_match ? column : 0, line.start, is_match);
  if (is_match && state.printer.replacement) {
    const ReplacementResult replaced = replaceMatches(state, *state.printer.replacement, text);
    printMatchedLine(state, replaced.text, true, replaced.offsets, hasTerminator(line), 0, false);
    return;
  }
  printMatchedLine(state, text, is_match, {}, hasTerminator(line), 0, false);
}

// Which lines of a wanted window are still to print: a window apart from
// what was printed gets the group separator first (when there is context
// at all), one that overlaps it starts right after it, and one inside it
// is skipped.
class WindowCursor {
 public:
  explicit WindowCursor(SearcherState& state) : state_(state) {
    context_ = state.printer.before_context != 0 || state.printer.after_context != 0;
  }

  std::optional<std::size_t> open(std::size_t first, std::size_t last) {
    if (!printed_) return first;
    if (first > *printed_ + 1) {
      if (context_) writeHeadingLine(state_);
      return first;
    }
    if (last <= *printed_) return std::nullopt;
    return *printed_ + 1;
  }
  void printed(std::size_t line) { printed_ = line; }
  std::optional<std::size_t> lastPrinted() const { return printed_; }

 private:
  SearcherState& state_;
  std::optional<std::size_t> printed_;
  bool context_ = false;
};

// The match of the capture program at the span's start, with its groups
// in `slots`; false when it finds none that the buffer holds.
bool rematch(SearcherState& state, const MatchSpan& span, std::span<std::uint64_t> slots) {
  const std::string_view data = state.data;
  // A result is accepted only if it starts at or after the span's start and lies inside the
  // buffer.
  return state.capture->search(data, span.start, slots) && slots[0] >= span.start && slots[0] <= slots[1] &&
         slots[1] <= data.size();
}

// Groups printed with their context: before-context lines, the group's own
// output (by `body`), then after-context lines up to the next group.
template <typename Body>
void printGroupsWithContext(SearcherState& state, std::string_view path, Lines lines,
                            std::span<const MatchGroup> groups, Body body) {
  const PrinterSettings& printer = state.printer;
  WindowCursor cursor(state);
  for (std::size_t k = 0; k < groups.size(); ++k) {
    const MatchGroup& group = groups[k];
    const std::size_t first = group.first_line;
    // The before-context stops at the buffer's start: with first 2 and a before-context of 5 it
    // starts at 0.
    const std::size_t before = first > printer.before_context ? first - printer.before_context : 0;
    const std::optional<std::size_t> from = cursor.open(before, group.last_line);
    // When the cursor returns nullopt, value_or(first) skips the before-context lines but still
    // prints the group's body.
    for (std::size_t i = from.value_or(first); i < first; ++i) printBufferLine(state, path, lines, i, false, 0);
    body(group);
    cursor.printed(group.last_line);
    std::size_t after = std::min(plusSaturated(group.last_line, printer.after_context), lines.size() - 1);
    // The after-context stops before the next group's first line, which the next group's window
    // then handles. Groups are not adjacent, so that line is at least 2 and the subtraction cannot
    // wrap.
    if (k + 1 < groups.size()) after = std::min<std::size_t>(after, groups[k + 1].first_line - 1);
    for (std::size_t i = group.last_line + 1; i <= after; ++i) {
      printBufferLine(state, path, lines, i, false, 0);
      cursor.printed(i);
    }
  }
}

// The group printers return this count of group lines, not the number of output lines they wrote.
std::uint64_t groupLineCount(std::span<const MatchGroup> groups) {
  std::uint64_t count = 0;
  for (const MatchGroup& group : groups) count += group.last_line - group.first_line + 1;
  return count;
}

// The replaced text of one group, cut into its lines, each a match line.
void printReplacedGroup(SearcherState& state, std::string_view path, Lines lines, Spans spans,
                        const MatchGroup& group, std::span<std::uint64_t> slots) {
  const PrinterSettings& printer = state.printer;
  const std::string_view data = state.data;
  const std::uint64_t begin = lines[group.first_line].start;
  // The group's text runs from its first line's start to past its last line's terminator, so the
  // terminators between its lines stay in it.
  const std::uint64_t end = lines[group.last_line].next;
  std::string text;
  std::vector<std::uint64_t> starts;  // of each replacement in `text`
  std::uint64_t copied = begin;
  for (std::uint64_t j = group.first_match; j < group.end_match; ++j) {
    const MatchSpan& span = spans[j];
    // A span that starts inside text already replaced is skipped, as is one the capture program
    // does not match again; its bytes are then copied unchanged.
    if (span.start < copied || !rematch(state, span, slots)) continue;
    text.append(data, copied, span.start - copied);
    starts.push_back(text.size());
    interpolateReplacement(state, text, *printer.replacement, data, slots);
    copied = span.end;
  }
  text.append(data, copied, end - copied);

  const char terminator = printer.nul_data ? '\0' : '\n';
  // The 1-based position of the group's first replacement within the replaced text; 0 when nothing
  // was replaced.
  const std::uint64_t column = starts.empty() ? 0 : starts.front() + 1;
  std::uint64_t line_number = group.first_line + 1;
  std::size_t piece = 0;
  auto first_start = starts.begin();
  while (piece < text.size()) {
    // The replaced text is cut again at terminators: "x\nyz" gives "x", which is terminated, then
    // "yz", which is not.
    const std::size_t cut = std::min(text.find(terminator, piece), text.size());
    const bool terminated = cut < text.size();
    const std::string_view body = std::string_view(text).substr(piece, cut - piece);
    // Replacements that start in this piece, as positions within it.
    const auto last_start = std::upper_bound(first_start, starts.end(), cut);
    std::vector<std::uint64_t> positions;
    for (auto at = first_start; at != last_start; ++at) positions.push_back(*at - piece);
    first_start = last_start;
    // With per-match lines, a piece with no replacement in it prints nothing, but the line number
    // still advances.
    if (printer.per_match_lines) {
      for (std::uint64_t position : positions) {
        if (outputBudgetReached(state)) break;
        writeLinePrefix(state, path, line_number, position + 1, begin + piece + position, true);
        printMatchedLine(state, body, true, positions, terminated, 0, false);
      }
    } else {
      writeLinePrefix(state, path, line_number, column, begin + piece, true);
      printMatchedLine(state, body, true, positions, terminated, 0, false);
    }
    ++line_number;
    piece = cut + 1;
  }
}

}  // namespace

std::uint64_t printMarkedLines(SearcherState& state, std::string_view path, Lines lines,
                               std::span<const std::uint8_t> marks, std::span<const std::uint64_t> columns) {
  const PrinterSettings& printer = state.printer;
  std::uint64_t before = printer.before_context;
  std::uint64_t after = printer.after_context;
  // In lines mode with pass-through, the context is as wide as the buffer, so every line is
  // printed.
  if (printer.pass_through && printer.output_mode == OutputMode::Lines) before = after = lines.size();
  WindowCursor cursor(state);
  std::uint64_t marked = 0;
  for (std::size_t p = 0; p < lines.size(); ++p) {
    if (marks[p] == 0) continue;
    ++marked;
    const std::size_t first = p > before ? p - static_cast<std::size_t>(before) : 0;
    // The window is clamped to the last line; plusSaturated keeps a huge after-context from
    // wrapping around.
    const std::size_t last = std::min(plusSaturated(p, after), lines.size() - 1);
    const std::optional<std::size_t> from = cursor.open(first, last);
    if (!from) continue;
    // Lines of the window that are not marked print as context with column 0.
    for (std::size_t i = *from; i <= last; ++i) printBufferLine(state, path, lines, i, marks[i] != 0, columns[i]);
    cursor.printed(last);
  }
  // Counts marked lines even when their window was already printed.
  return marked;
}

std::uint64_t markGroupLines(SearcherState& state, std::string_view path, Lines lines, Spans spans) {
  std::vector<std::uint8_t> marks(lines.size(), 0);
  std::vector<std::uint64_t> columns(lines.size(), 0);
  for (const MatchGroup& group : matchOffsetsToLines(lines, spans, false)) {
    // Every line of a group gets the column of the group's first match on its first line: a match
    // at offset 12 on a line starting at 10 gives column 3.
    const std::uint64_t column = spans[group.first_match].start - lines[group.first_line].start + 1;
    for (std::uint64_t i = group.first_line; i <= group.last_line; ++i) {
      marks[i] = 1;
      columns[i] = column;
    }
  }
  return printMarkedLines(state, path, lines, marks, columns);
}

std::uint64_t printPerMatchGroups(SearcherState& state, std::string_view path, Lines lines, Spans spans) {
  const std::vector<MatchGroup> groups = matchOffsetsToLines(lines, spans, false);
  printGroupsWithContext(state, path, lines, groups, [&](const MatchGroup& group) {
    for (std::uint64_t j = group.first_match; j < group.end_match; ++j) {
      const MatchSpan& span = spans[j];
      const std::size_t first = lineIndexAt(lines, span.start);
      const std::size_t last = lastLineOf(lines, span);
      for (std::size_t i = first; i <= last; ++i) {
        if (outputBudgetReached(state)) break;
        const LineSpan& line = lines[i];
        // Only a span's first line gets its offset; its continuation lines get column 1.
        const std::uint64_t position = i == first ? span.start - line.start : 0;
        writeLinePrefix(state, path, i + 1, position + 1, line.start, true);
        printMatchedLine(state, lineText(state.data, line), true, std::span(&position, 1), hasTerminator(line), 0,
                         false);
      }
    }
  });
  return groupLineCount(groups);
}

std::uint64_t printMatchPieces(SearcherState& state, std::string_view path, Lines lines, Spans spans) {
  const PrinterSettings& printer = state.printer;
  const std::string_view data = state.data;
  // Where the text of the line last looked at starts, past its blanks.
  std::optional<std::size_t> blanks_line;
  std::uint64_t text_start = 0;
  std::uint64_t printed = 0;
  for (const MatchGroup& group : matchOffsetsToLines(lines, spans, true)) {
    for (std::uint64_t j = group.first_match; j < group.end_match; ++j) {
      const MatchSpan& span = spans[j];
      const std::size_t first = lineIndexAt(lines, span.start);
      const std::size_t last = lastLineOf(lines, span);
      // The column comes from the span's first line and is repeated on every line the span
      // crosses.
      const std::uint64_t column = span.start - lines[first].start + 1;
      for (std::size_t i = first; i <= last; ++i) {
        const LineSpan& line = lines[i];
        std::uint64_t start = std::max(span.start, line.start);
        // The span is clipped to this line, and end is kept at or after start, so a line the span
        // only reaches through its terminator gives an empty piece.
        std::uint64_t end = std::max(start, std::min(span.end, line.end));
        if (printer.trim) {
          // Leading blanks are measured once per line, not once per span on that line.
          if (blanks_line != i) {
            const std::string_view text = lineText(data, line);
            text_start = line.start + (text.size() - withoutLeadingBlanks(text).size());
            blanks_line = i;
          }
          // A piece that lies wholly in leading blanks is dropped: on the line "  ab", the span
          // [0,2) prints nothing.
          if (start < text_start && end <= text_start) continue;
          start = std::max(start, text_start);
          end = std::max(start, end);
        }
        // With CRLF, the carriage return before the line's end is not printed as part of the
        // piece.
        if (printer.crlf && end == line.end && end > start && data[end - 1] == '\r') --end;
        const std::string_view piece = data.substr(start, end - start);
        writeLinePrefix(state, path, i + 1, column, span.start, true);
        if (printer.max_columns != 0 && piece.size() > printer.max_columns) {
          writeOmittedLine(state, piece, true, {}, 0);
        } else {
          writeColourSpan(state, printer.match_colour, piece);
        }
        writeLineEnd(state);
      }
      // The count is per span, including a span whose pieces were all dropped as blanks.
      ++printed;
    }
  }
  return printed;
}

std::uint64_t printReplacedMatches(SearcherState& state, std::string_view path, Lines lines, Spans spans) {
  if (state.capture == nullptr || !state.printer.replacement) return 0;
  std::vector<std::uint64_t> slots = captureSlots(*state.capture);
  std::string expanded;
  std::uint64_t printed = 0;
  for (const MatchSpan& span : spans) {
    if (!rematch(state, span, slots)) continue;
    const std::size_t first = lineIndexAt(lines, span.start);
    // The replacement is printed on the span's first line, at the span's column on that line.
    writeLinePrefix(state, path, first + 1, span.start - lines[first].start + 1, span.start, true);
    expanded.clear();
    interpolateReplacement(state, expanded, *state.printer.replacement, state.data, slots);
    state.out += expanded;
    writeLineEnd(state);
    ++printed;
  }
  return printed;
}

std::uint64_t printReplacedGroups(SearcherState& state, std::string_view path, Lines lines, Spans spans) {
  if (state.capture == nullptr || !state.printer.replacement) return 0;
  std::vector<std::uint64_t> slots = captureSlots(*state.capture);
  const std::vector<MatchGroup> groups = matchOffsetsToLines(lines, spans, false);
  printGroupsWithContext(state, path, lines, groups, [&](const MatchGroup& group) {
    printReplacedGroup(state, path, lines, spans, group, slots);
  });
  return groupLineCount(groups);
}

std::uint64_t printEveryLine(SearcherState& state, std::string_view path, const CrlfFreeView& view, Lines lines) {
  const PrinterSettings& printer = state.printer;
  // Only the word switch is carried over; the other settings stay at their defaults, so the scan
  // finds every match, and the maximum count is applied below as a number of runs.
  PrinterSettings defaults;
  defaults.word = printer.word;
  std::vector<MatchSpan> spans = collectMatchSpans(*state.pattern, defaults, view.bytes());
  view.toBuffer(spans);

  // Touched lines, in runs; the maximum count is a number of runs.
  std::vector<std::uint8_t> marks(lines.size(), 0);
  std::optional<std::size_t> last_marked;
  std::uint64_t runs = 0;
  // Without lines there is nothing to mark, and lineIndexAt needs at least one line.
  for (const MatchSpan& span : lines.empty() ? Spans{} : Spans(spans)) {
    const std::size_t first = lineIndexAt(lines, span.start);
    const std::size_t last = lastLineOf(lines, span);
    if (!last_marked || first > *last_marked) {
      if (printer.max_count != 0 && runs == printer.max_count) break;
      ++runs;
    }
    const std::size_t from = last_marked ? std::max(first, *last_marked + 1) : first;
    for (std::size_t i = from; i <= last; ++i) marks[i] = 1;
    last_marked = std::max(last_marked.value_or(0), last);
  }

  std::uint64_t matched = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Under invert, the lines that were not touched become the match lines.
    const bool is_match = (marks[i] != 0) != printer.invert;
    matched += is_match;
    writeLinePrefix(state, path, i + 1, 0, lines[i].start, is_match);
    printMatchedLine(state, lineText(state.data, lines[i]), is_match, {}, hasTerminator(lines[i]), 0, false);
  }
  return matched;
}

}  // namespace sorvik
