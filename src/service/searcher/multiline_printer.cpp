#include "service/searcher/multiline_printer.h"

#include <algorithm>
#include <vector>

#include "match/drivers/span_search.h"
#include "match/drivers/word_boundary.h"
#include "service/printers/accepted_matches.h"
#include "service/printers/line_prefix.h"
#include "service/searcher/line_matches.h"
#include "service/searcher/line_spans.h"
#include "service/searcher/match_groups.h"
#include "service/searcher/match_spans.h"
#include "service/searcher/multiline_output.h"
#include "service/searcher/searcher_core.h"

namespace sorvik {
namespace {

char terminatorOf(const PrinterSettings& printer) { return printer.nul_data ? '\0' : '\n'; }

// Whether the buffer holds a match, for the modes that print at most the
// path. Spans are collected where the word switch or the CRLF view must
// judge, and where a pattern that may match empty could match only at
// the end of a buffer that ends with a terminator, which is no match here
// (an own-engine pattern whose line anchors give no line start there is
// safe). Otherwise one whole-buffer test answers.
bool hasWholeBufferMatch(SearcherState& state, std::string_view data) {
  const PrinterSettings& printer = state.printer;
  const CompiledPattern& pattern = *state.pattern;
  const bool own_engine = pattern.regex != nullptr && !pattern.is_pcre2;
  const bool empty_safe = own_engine && pattern.regex->no_line_after_final_newline != 0;
  if (printer.word || printer.crlf || (patternMayMatchEmpty(pattern) && !empty_safe)) {
    const CrlfFreeView view(printer, data);
    PrinterSettings first = printer;
    first.max_count = 1;
    return !collectMatchSpans(pattern, first, view.bytes()).empty();
  }
  SearchScratch* scratch = lineTestScratch(state);
  return scratch != nullptr && bufferHasMatch(pattern, *scratch, byteSpan(data));
}

// Past the maximum count of matches, only the matches that start on or
// before the last line the first ones touch are kept, cut at its end.
void applyMaximumCount(std::span<const LineSpan> lines, std::vector<MatchSpan>& spans, std::uint64_t max_count) {
  if (max_count == 0 || spans.size() <= max_count) return;
  std::size_t last = 0;
  for (std::size_t j = 0; j < max_count; ++j) last = std::max(last, lastLineOf(lines, spans[j]));
  std::size_t kept = max_count;
  while (kept < spans.size() && lineIndexAt(lines, spans[kept].start) <= last) ++kept;
  spans.resize(kept);
  for (MatchSpan& span : spans) span.end = std::max(span.start, std::min(span.end, lines[last].end));
}

// Marks the lines some match touches, the matches searched on the view
// (whose lines are the buffer's, less carriage returns): after each match
// the search goes on at the next line. Stops after the maximum count of
// matches. False when no scratch can be made.
bool markMatchedLines(SearcherState& state, const CrlfFreeView& view, std::vector<std::uint8_t>& marks) {
  const PrinterSettings& printer = state.printer;
  SearchScratch* scratch = lineTestScratch(state);
  if (scratch == nullptr) return false;
  const std::string_view text = view.bytes();
  const std::vector<LineSpan> lines = splitLineSpans(text, terminatorOf(printer));
  if (lines.empty()) return true;
  const std::span<const std::uint8_t> bytes = byteSpan(text);
  const bool ends_with_terminator = text.back() == terminatorOf(printer);
  std::uint64_t found = 0;
  std::uint64_t from = 0;
  while (from <= bytes.size()) {
    const MatchRange match = findNextMatch(*state.pattern, *scratch, bytes, from);
    if (!match.found) break;
    if (printer.word && !isWordBoundedSpan(printer.unicode_word, bytes, match.start, match.end)) {
      from = nextWordBoundedStart(printer.unicode_word, bytes, match.start + 1);
      continue;
    }
    if (match.start == match.end && match.start == bytes.size() && ends_with_terminator) break;
    const MatchSpan span{match.start, match.end};
    const std::size_t last = lastLineOf(lines, span);
    for (std::size_t i = lineIndexAt(lines, span.start); i <= last; ++i) marks[i] = 1;
    if (printer.max_count != 0 && ++found == printer.max_count) break;
    from = std::max(lines[last].next, match.start + 1);
  }
  return true;
}

// The invert switch: the lines no match touches.
std::uint64_t printInverted(SearcherState& state, std::string_view path, std::string_view data) {
  const PrinterSettings& printer = state.printer;
  const CrlfFreeView view(printer, data);
  const std::vector<LineSpan> lines = splitLineSpans(data, terminatorOf(printer));
  if (printer.output_mode == OutputMode::Lines && printer.pass_through)
    return printEveryLine(state, path, view, lines);

  std::vector<std::uint8_t> marks(lines.size(), 0);
  if (!markMatchedLines(state, view, marks)) return 0;
  std::uint64_t untouched = 0;
  for (std::uint8_t& mark : marks) {
    mark = mark == 0;
    untouched += mark;
  }
  switch (printer.output_mode) {
    case OutputMode::Count:
    case OutputMode::CountMatches:
      return writeCountLine(state, path, untouched);
    case OutputMode::FilesWithMatches:
      if (untouched == 0) return 0;
      writeListedPath(state, path);
      return 1;
    case OutputMode::FilesWithoutMatch:
      return untouched;
    default:
      break;
  }
  const std::vector<std::uint64_t> columns(lines.size(), 0);
  return printMarkedLines(state, path, lines, marks, columns);
}

}  // namespace

std::uint64_t printMultiline(SearcherState& state, std::string_view path, std::string_view data) {
  const PrinterSettings& printer = state.printer;
  const CompiledPattern& pattern = *state.pattern;
  if (printer.invert) return printInverted(state, path, data);

  switch (printer.output_mode) {
    case OutputMode::FilesWithMatches:
      if (!hasWholeBufferMatch(state, data)) return 0;
      writeListedPath(state, path);
      return 1;
    case OutputMode::FilesWithoutMatch:
      return hasWholeBufferMatch(state, data) ? 1 : 0;
    case OutputMode::Count:
    case OutputMode::CountMatches: {
      const CrlfFreeView view(printer, data);
      return writeCountLine(state, path, countMatchSpans(pattern, printer, view.bytes()));
    }
    default:
      break;
  }

  const CrlfFreeView view(printer, data);
  PrinterSettings uncapped = printer;
  uncapped.max_count = 0;
  std::vector<MatchSpan> spans = collectMatchSpans(pattern, uncapped, view.bytes());
  view.toBuffer(spans);
  const std::vector<LineSpan> lines = splitLineSpans(data, terminatorOf(printer));
  if (spans.empty()) {
    if (printer.output_mode == OutputMode::Lines && printer.pass_through)
      return printEveryLine(state, path, view, lines);
    return 0;
  }
  applyMaximumCount(lines, spans, printer.max_count);
  if (printer.only_matching) {
    return printer.replacement ? printReplacedMatches(state, path, lines, spans)
                               : printMatchPieces(state, path, lines, spans);
  }
  if (printer.replacement) return printReplacedGroups(state, path, lines, spans);
  if (printer.per_match_lines) return printPerMatchGroups(state, path, lines, spans);
  return markGroupLines(state, path, lines, spans);
}

}  // namespace sorvik
