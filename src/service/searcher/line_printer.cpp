#include "service/searcher/line_printer.h"

#include <limits>
#include <new>
#include <optional>

#include "match/drivers/match_drivers.h"
#include "service/printers/accepted_matches.h"
#include "service/printers/line_prefix.h"
#include "service/printers/matched_line.h"
#include "service/printers/replacement.h"
#include "service/searcher/line_matches.h"
#include "service/searcher/line_prefilter.h"
#include "service/searcher/literal_pretests.h"

namespace sorvik {
namespace {

using Lines = std::span<const std::string_view>;

bool printingMode(OutputMode mode) {
  return mode != OutputMode::FilesWithMatches && mode != OutputMode::FilesWithoutMatch &&
         mode != OutputMode::Count && mode != OutputMode::CountMatches;
}

std::size_t plusSaturated(std::size_t index, std::uint64_t count) {
  const std::size_t most = std::numeric_limits<std::size_t>::max();
  return count > most - index ? most : index + static_cast<std::size_t>(count);
}

// What the printer shares while it walks one buffer's lines.
struct LineWalk {
  SearcherState& state;
  SearchScratch& scratch;
  std::string_view path;
  Lines lines;
  std::vector<std::uint8_t> marks;  // empty: every line is tested

  const PrinterSettings& printer() const { return state.printer; }
  bool marked(std::size_t i) const { return marks.empty() || marks[i] != 0; }
  bool selected(std::size_t i) const { return marked(i) && lineIsSelected(state, scratch, lines[i]); }
};

// Prints selected lines with their context as they are met. Lines between
// the previous printed line and a selected one were not selected, so they
// are its before-context; lines up to A past a selected line are its
// after-context. A gap between two groups gets the group separator when
// there is context at all.
class ContextWindows {
 public:
  explicit ContextWindows(LineWalk& walk) : walk_(walk) {}

  void selected(std::size_t i) {
    const std::uint64_t before = walk_.printer().before_context;
    const std::uint64_t after = walk_.printer().after_context;
    std::size_t start = i > before ? i - static_cast<std::size_t>(before) : 0;
    if (printed_) {
      if (start > last_ + 1) {
        if (before != 0 || after != 0) writeHeadingLine(walk_.state);
      } else {
        start = last_ + 1;
      }
    }
    for (std::size_t j = start; j < i; ++j) print(j, false);
    print(i, true);
    after_until_ = plusSaturated(i, after);
  }

  void unselected(std::size_t i) {
    if (printed_ && i <= after_until_) print(i, false);
  }

  // A line that lies inside the current after-context, with its mark.
  void print(std::size_t i, bool is_match) {
    const std::string_view line = walk_.lines[i];
    if (walk_.printer().only_matching) {
      // Only lines that hold matches have something to show: selected
      // lines of a plain run, context lines of an inverted one.
      if (is_match != walk_.printer().invert)
        printOnlyMatching(walk_.state, walk_.scratch, walk_.path, i + 1, line, is_match);
    } else {
      printWholeLine(walk_.state, walk_.scratch, walk_.path, i + 1, line, is_match);
    }
    last_ = i;
    printed_ = true;
  }

 private:
  LineWalk& walk_;
  // Plain values with a flag: the optimiser takes optionals here for
  // uninitialized reads.
  bool printed_ = false;
  std::size_t last_ = 0;         // the last line printed
  std::size_t after_until_ = 0;  // the after-context of the last selected line ends here
};

// Pass-through: every line, the selected ones (under the maximum count)
// as match lines.
std::uint64_t passThrough(LineWalk& walk) {
  const PrinterSettings& printer = walk.printer();
  std::uint64_t matched = 0;
  for (std::size_t i = 0; i < walk.lines.size(); ++i) {
    const bool is_match = (printer.max_count == 0 || matched < printer.max_count) && walk.selected(i);
    if (is_match) ++matched;
    if (is_match && printer.only_matching && !printer.invert) {
      printOnlyMatching(walk.state, walk.scratch, walk.path, i + 1, walk.lines[i], true);
    } else {
      printWholeLine(walk.state, walk.scratch, walk.path, i + 1, walk.lines[i], is_match);
    }
  }
  return matched;
}

// The count-matches mode without invert: a line's accepted matches, the
// lines that hold some counting toward the maximum, whose after-context
// is still counted.
std::uint64_t countMatches(LineWalk& walk) {
  const PrinterSettings& printer = walk.printer();
  std::uint64_t total = 0;
  std::uint64_t lines_counted = 0;
  std::optional<std::size_t> stop_after;
  for (std::size_t i = 0; i < walk.lines.size(); ++i) {
    if (stop_after && i > *stop_after) break;
    if (!walk.marked(i)) continue;
    const std::string_view line = walk.lines[i];
    const std::uint64_t found =
        lineMatches(*walk.state.pattern, printer, walk.scratch, walk.state.line_probe, testedLine(printer, line), 0);
    if (found == 0) continue;
    total += found;
    if (stop_after) continue;
    ++lines_counted;
    if (printer.max_count != 0 && lines_counted == printer.max_count) {
      if (printer.after_context == 0) break;
      stop_after = plusSaturated(i, printer.after_context);
    }
  }
  return writeCountLine(walk.state, walk.path, total);
}

// Only-matching output without context: every line that holds the probe's
// literal is handed to the writer; lines that printed something count
// toward the maximum.
std::uint64_t onlyMatchingLines(LineWalk& walk) {
  const PrinterSettings& printer = walk.printer();
  const LiteralProbe& probe = walk.state.line_probe;
  std::uint64_t printed = 0;
  std::uint64_t lines_printed = 0;
  for (std::size_t i = 0; i < walk.lines.size(); ++i) {
    if (!walk.marked(i)) continue;
    const std::string_view line = walk.lines[i];
    if (probe.present && !findProbeLiteral(probe, byteSpan(testedLine(printer, line)), 0)) continue;
    const std::uint64_t found = printOnlyMatching(walk.state, walk.scratch, walk.path, i + 1, line, true);
    if (found == 0) continue;
    printed += found;
    ++lines_printed;
    if (printer.max_count != 0 && lines_printed == printer.max_count) break;
  }
  return printed;
}

// Lines in order, selection up to the maximum count (then the selected
// lines of its after-context as well), then the answer of the mode: the
// path, the count, or the lines with their context.
std::uint64_t selectLines(LineWalk& walk) {
  const PrinterSettings& printer = walk.printer();
  const OutputMode mode = printer.output_mode;
  const bool printing = printingMode(mode);
  ContextWindows windows(walk);
  std::uint64_t selected = 0;
  std::uint64_t after_selected = 0;
  std::optional<std::size_t> stop_after;
  for (std::size_t i = 0; i < walk.lines.size(); ++i) {
    if (stop_after && i > *stop_after) break;
    const bool is_match = walk.selected(i);
    if (stop_after) {
      after_selected += is_match;
      if (printing) windows.print(i, is_match);
      continue;
    }
    if (!is_match) {
      if (printing) windows.unselected(i);
      continue;
    }
    ++selected;
    if (mode == OutputMode::FilesWithMatches) {
      writeListedPath(walk.state, walk.path);
      return 1;
    }
    if (mode == OutputMode::FilesWithoutMatch) return 1;
    if (printing) windows.selected(i);
    if (printer.max_count != 0 && selected == printer.max_count) {
      if (printer.after_context == 0) break;
      stop_after = plusSaturated(i, printer.after_context);
    }
  }
  if (printing) return selected;
  if (mode == OutputMode::FilesWithMatches || mode == OutputMode::FilesWithoutMatch) return 0;
  return writeCountLine(walk.state, walk.path, selected + after_selected);
}

}  // namespace

bool wholeBufferTestFits(const SearcherState& state) {
  const PrinterSettings& printer = state.printer;
  const CompiledPattern& pattern = *state.pattern;
  return !printer.invert && !printer.crlf && !printer.nul_data && !printer.no_skip && !state.data.empty() &&
         pattern.regex != nullptr && !pattern.is_pcre2;
}

std::vector<std::uint8_t> markCandidateLines(SearcherState& state, Lines lines) {
  const PrinterSettings& printer = state.printer;
  if (printer.invert || printer.no_skip || lines.empty() || state.data.empty()) return {};
  LinePrefilter prefilter = chooseLinePrefilter(printer, *state.pattern, state.line_probe, state.haystack_plan);
  if (prefilter.kind == LinePrefilterKind::None) return {};
  std::vector<std::uint8_t> marks;
  try {
    marks.assign(lines.size(), 0);
  } catch (const std::bad_alloc&) {
    return {};
  }
  const std::span<const std::uint8_t> data = byteSpan(state.data);
  const auto line_start = [&](std::size_t i) { return lineOffset(state, lines[i]); };
  std::size_t line = 0;
  std::uint64_t from = 0;
  for (;;) {
    const MatchRange candidate = findLineCandidate(prefilter, data, from);
    if (!candidate.found) break;
    while (line + 1 < lines.size() && line_start(line + 1) <= candidate.start) ++line;
    marks[line] = 1;
    if (line + 1 == lines.size()) break;
    from = line_start(line + 1);
  }
  return marks;
}

void printWholeLine(SearcherState& state, SearchScratch& scratch, std::string_view path, std::uint64_t line_number,
                    std::string_view line, bool is_match) {
  const PrinterSettings& printer = state.printer;
  if (printer.per_match_lines) {
    writePerMatchLines(state, scratch, path, line_number, line, is_match);
    return;
  }
  const std::uint64_t column = printer.column ? lineHasAcceptedMatch(state, scratch, line) : 0;
  writeLinePrefix(state, path, line_number, column, lineOffset(state, line), is_match);
  const bool has_terminator = lineHasTerminator(state, line);
  if (is_match && printer.replacement) {
    const ReplacementResult replaced = replaceMatches(state, *printer.replacement, line);
    printMatchedLine(state, replaced.text, true, replaced.offsets, has_terminator, 0, false);
    return;
  }
  printMatchedLine(state, line, is_match, {}, has_terminator, 0, false);
}

std::uint64_t printOnlyMatching(SearcherState& state, SearchScratch& scratch, std::string_view path,
                                std::uint64_t line_number, std::string_view line, bool is_match) {
  if (state.printer.replacement) return writeReplacedMatches(state, path, line_number, line, is_match);
  return writeOnlyMatching(state, scratch, path, line_number, line, testedLine(state.printer, line), is_match);
}

std::uint64_t printLines(SearcherState& state, std::string_view path, Lines lines) {
  SearchScratch* scratch = lineTestScratch(state);
  if (scratch == nullptr) return 0;
  const PrinterSettings& printer = state.printer;
  const OutputMode mode = printer.output_mode;
  const bool counting = mode == OutputMode::Count || mode == OutputMode::CountMatches;

  // One test of the whole buffer rejects it before any line is looked at.
  if ((mode == OutputMode::CountMatches || printer.only_matching) && wholeBufferTestFits(state) &&
      !testPatternLines(*state.pattern, *scratch, byteSpan(state.data))) {
    if (counting) writeCountLine(state, path, 0);
    return 0;
  }
  if (mode == OutputMode::FilesWithMatches && !printer.word && wholeBufferTestFits(state)) {
    if (!testPatternLines(*state.pattern, *scratch, byteSpan(state.data))) return 0;
    writeListedPath(state, path);
    return 1;
  }

  LineWalk walk{state, *scratch, path, lines, markCandidateLines(state, lines)};
  if (mode == OutputMode::Lines && printer.pass_through) return passThrough(walk);
  if (mode == OutputMode::CountMatches && !printer.invert) return countMatches(walk);
  if (printingMode(mode) && printer.only_matching && !printer.invert && printer.before_context == 0 &&
      printer.after_context == 0)
    return onlyMatchingLines(walk);
  return selectLines(walk);
}

}  // namespace sorvik
