/*
 * Writes the part of an output line that follows its prefix, and the loops that print one output
 * line per match. printMatchedLine trims leading blanks when asked, then writes one of three
 * things: an omission notice or preview for a line past the column limit, the text with its
 * matches coloured, or the plain text. Colouring and notice counts both draw on
 * writeColouredMatches, which keeps the spans of the last buffer line in the state and makes its
 * colour scratch at most once. The per-match writers test outputBudgetReached before each line
 * they print.
 */
#include "service/printers/matched_line.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "output/output.h"
#include "platform/number_text.h"
#include "service/printers/accepted_matches.h"
#include "service/printers/line_prefix.h"
#include "service/printers/replacement.h"

namespace sorvik {
namespace {

// Compares addresses as integers, so a view into another string, such as a replaced line, is never
// taken for a buffer line; a view that starts inside the buffer but runs past its end is not one
// either.
bool insideBuffer(const SearcherState& state, std::string_view text) {
  const auto first = reinterpret_cast<std::uintptr_t>(state.data.data());
  const auto start = reinterpret_cast<std::uintptr_t>(text.data());
  return start >= first && start + text.size() <= first + state.data.size();
}

// Spans of the line's matches measured from `skip` bytes into it (the
// trimmed text); a span that ends before `skip` is dropped.
std::span<const MatchSpan> spansAfter(SearcherState& state, std::string_view line, std::size_t skip,
                                      std::vector<MatchSpan>& shifted) {
  const std::vector<MatchSpan>& spans = writeColouredMatches(state, line);
  if (skip == 0) return spans;
  shifted.clear();
  for (const MatchSpan& span : spans) {
    // Example with skip 3: {1,3} is dropped, the empty span {3,3} becomes {0,0}, {2,5} is clipped
    // to {0,2} and {5,8} becomes {2,5}.
    if (span.end < skip || (span.end == skip && span.start < skip)) continue;
    shifted.push_back({std::max<std::uint64_t>(span.start, skip) - skip, span.end - skip});
  }
  return shifted;
}

// The text with its spans in the match colour; with a cut, only the bytes
// before it and the spans that start before it.
void writeWithSpans(SearcherState& state, std::string_view text, std::span<const MatchSpan> spans,
                    std::optional<std::size_t> cut = std::nullopt) {
  const std::size_t limit = cut.value_or(text.size());
  std::size_t done = 0;
  for (const MatchSpan& span : spans) {
    // Without a cut, an empty span at the text's very end is still written as a colour span; with
    // a cut, a span starting at the cut is left to the notice's count.
    if (cut ? span.start >= limit : span.start > limit) break;
    if (span.start < done) continue;
    // Example: text "abcdef", spans {1,3} and {4,6}, cut 5: "a", coloured "bc", "d", coloured "e",
    // and nothing after the cut.
    const std::size_t end = std::min<std::size_t>(span.end, limit);
    state.out.append(text, done, span.start - done);
    writeColourSpan(state, state.printer.match_colour, text.substr(span.start, end - span.start));
    done = end;
  }
  state.out.append(text, done, limit - done);
}

// Whether the omission notice counts matches itself: only when no caller
// gave positions and something shows or counts them.
bool omissionCountsSpans(const SearcherState& state, std::span<const std::uint64_t> positions) {
  const PrinterSettings& printer = state.printer;
  return positions.empty() && !printer.replacement &&
         (printer.column || printer.statistics || printer.per_match_lines || state.colour);
}

// `positions` count from `skip` bytes before the text (the blanks trimmed
// off it), where a position inside the blanks stands for the text's start.
void omitLine(SearcherState& state, std::string_view text, bool is_match, std::span<const std::uint64_t> positions,
              std::size_t skip, std::uint64_t match_count, std::span<const MatchSpan> spans) {
  const PrinterSettings& printer = state.printer;
  const std::uint64_t known = positions.empty() ? spans.size() : positions.size();
  const std::uint64_t count = match_count != 0 ? match_count : known;
  std::string& out = state.out;
  if (!printer.long_line_preview) {
    if (count == 0 || printer.only_matching) {
      out += is_match ? "[Omitted long matching line]" : "[Omitted long context line]";
    } else {
      out += "[Omitted long line with ";
      appendUnsignedDecimal(out, count);
      out += " matches]";
    }
    return;
  }

  // The preview never ends inside a UTF-8 character.
  std::size_t cut = std::min<std::size_t>(printer.max_columns, text.size());
  while (cut > 1 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  if (state.colour && positions.empty()) writeWithSpans(state, text, spans, cut);
  else out.append(text, 0, cut);

  // Both lists ascend; a line printed once per match counts without a scan.
  std::uint64_t more = 0;
  if (positions.empty()) {
    more = spans.end() - std::partition_point(spans.begin(), spans.end(),
                                              [&](const MatchSpan& span) { return span.start < cut; });
  } else {
    // Positions count from before the trimmed blanks, so the cut is moved by skip: with skip 2,
    // cut 10 and positions {3, 12, 15}, two lie at or past 12 and the notice reads " [... 2 more
    // matches]".
    more = positions.end() - std::lower_bound(positions.begin(), positions.end(), cut + skip);
  }
  if (more == 0) {
    out += " [... omitted end of long line]";
    return;
  }
  out += " [... ";
  appendUnsignedDecimal(out, more);
  out += more == 1 ? " more match]" : " more matches]";
}

}  // namespace

// A budget of 0 means no limit. Example: baseline 100, 150 written and 60 pending bytes of which
// 10 are decoration give 100 counted, which reaches a budget of 100 and also marks the output
// truncated.
bool outputBudgetReached(const SearcherState& state) {
  const OutputBudgetState budget = outputBudgetState();
  if (budget.budget == 0) return false;
  const std::uint64_t pending = budget.written + (state.out.size() - state.decoration);
  const std::uint64_t counted = pending > budget.baseline ? pending - budget.baseline : 0;
  if (counted < budget.budget) return false;
  markOutputTruncated();
  return true;
}

bool lineHasTerminator(const SearcherState& state, std::string_view line) {
  return !endsBufferUnterminated(state, line);
}

const std::vector<MatchSpan>& writeColouredMatches(SearcherState& state, std::string_view line) {
  // Only a line of the buffer is remembered: other text may be gone, and
  // its place reused, by the next call.
  const bool cacheable = insideBuffer(state, line);
  if (cacheable && state.coloured_line.data() == line.data() && state.coloured_line.size() == line.size())
    return state.coloured_spans;
  state.coloured_line = {};
  state.coloured_spans.clear();
  // The scratch is tried once per state; after a failed attempt no later call tries again and
  // every line gets no spans.
  if (!state.colour_scratch_tried) {
    state.colour_scratch_tried = true;
    if (Result<SearchScratch> made = makeSearchScratch(*state.pattern)) state.colour_scratch = std::move(*made);
  }
  if (state.colour_scratch) state.coloured_spans = acceptedMatches(state, *state.colour_scratch, line);
  if (cacheable) state.coloured_line = line;
  return state.coloured_spans;
}

void writeOmittedLine(SearcherState& state, std::string_view text, bool is_match,
                      std::span<const std::uint64_t> positions, std::uint64_t match_count) {
  std::span<const MatchSpan> spans;
  if (omissionCountsSpans(state, positions)) spans = writeColouredMatches(state, text);
  omitLine(state, text, is_match, positions, 0, match_count, spans);
}

void printMatchedLine(SearcherState& state, std::string_view text, bool is_match,
                      std::span<const std::uint64_t> positions, bool has_terminator, std::uint64_t match_count,
                      bool terminator_not_counted) {
  const PrinterSettings& printer = state.printer;
  // skip is the byte length of the blanks removed by the trim switch; spans are shifted by it and
  // positions compared past it.
  const std::size_t skip = printer.trim ? text.size() - withoutLeadingBlanks(text).size() : 0;
  const std::string_view body = text.substr(skip);
  std::vector<MatchSpan> shifted_spans;

  // Example: max_columns 10 and a 10-byte body with a counted terminator gives 11, so the line is
  // omitted; with terminator_not_counted it prints.
  const std::uint64_t counted = body.size() + (has_terminator && !terminator_not_counted ? 1 : 0);
  if (printer.max_columns != 0 && printer.max_columns < counted) {
    std::span<const MatchSpan> spans;
    if (omissionCountsSpans(state, positions)) spans = spansAfter(state, text, skip, shifted_spans);
    omitLine(state, body, is_match, positions, skip, match_count, spans);
    writeLineEnd(state);
    return;
  }
  if (is_match && state.colour && !printer.replacement) {
    // The coloured text drops CRLF mode's trailing carriage returns; the min keeps substr in range
    // when the trimmed blanks outrun the tested text.
    const std::string_view tested = testedLine(printer, text);
    const std::string_view shown = tested.substr(std::min(skip, tested.size()));
    writeWithSpans(state, shown, spansAfter(state, text, skip, shifted_spans));
    writeLineEnd(state);
    return;
  }
  // Plain text keeps any carriage returns and ends in NUL or '\n' written directly, not through
  // writeLineEnd.
  state.out += body;
  // A row link ends with the row even when no terminator follows.
  closeOpenHyperlink(state);
  if (has_terminator) state.out += printer.nul_data ? '\0' : '\n';
}

std::uint64_t writeOnlyMatching(SearcherState& state, SearchScratch& scratch, std::string_view path,
                                std::uint64_t line_number, std::string_view line, std::string_view tested_line,
                                bool is_match) {
  const PrinterSettings& printer = state.printer;
  // Each match reports a 1-based column (start + 1) and the buffer offset of the line plus its
  // start, both taken before any trim.
  const std::uint64_t offset = lineOffset(state, line);
  MatchWalk walk(state, tested_line);
  std::uint64_t printed = 0;
  while (std::optional<MatchSpan> match = nextAcceptedMatch(walk, *state.pattern, scratch, tested_line)) {
    if (outputBudgetReached(state)) break;
    writeLinePrefix(state, path, line_number, match->start + 1, offset + match->start, is_match);
    std::string_view bytes = tested_line.substr(match->start, match->end - match->start);
    if (printer.trim) bytes = withoutLeadingBlanks(bytes);
    // A matched span past the column limit gets the omission notice, with no positions, so any
    // count in it comes from searching the matched bytes themselves.
    if (printer.max_columns != 0 && bytes.size() > printer.max_columns) {
      writeOmittedLine(state, bytes, is_match, {}, 0);
    } else {
      writeColourSpan(state, printer.match_colour, bytes);
    }
    writeLineEnd(state);
    ++printed;
  }
  return printed;
}

std::uint64_t writePerMatchLines(SearcherState& state, SearchScratch& scratch, std::string_view path,
                                 std::uint64_t line_number, std::string_view line, bool is_match) {
  const std::uint64_t offset = lineOffset(state, line);
  const bool has_terminator = lineHasTerminator(state, line);
  std::string_view text = line;
  std::vector<std::uint64_t> starts;
  ReplacementResult replaced;
  // With a replacement, the columns and offsets printed are the starts of the replacements in the
  // replaced line, not of the matches in the buffer line.
  if (state.printer.replacement) {
    replaced = replaceMatches(state, *state.printer.replacement, line);
    text = replaced.text;
    starts = std::move(replaced.offsets);
  } else {
    for (const MatchSpan& span : acceptedMatches(state, scratch, line)) starts.push_back(span.start);
  }
  std::uint64_t printed = 0;
  for (std::uint64_t start : starts) {
    if (outputBudgetReached(state)) break;
    writeLinePrefix(state, path, line_number, start + 1, offset + start, is_match);
    // Every copy gets all the starts as positions, so an omitted line's "more matches" count is
    // read from them without a search, and the terminator counts against the column limit.
    printMatchedLine(state, text, is_match, starts, has_terminator, 0, false);
    ++printed;
  }
  return printed;
}

}  // namespace sorvik
