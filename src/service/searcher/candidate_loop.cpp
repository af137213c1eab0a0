/*
 * Searches a buffer by jumping between the prefilter's candidates instead of walking every line,
 * for the settings candidateLoopApplies allows. Each candidate is widened to its whole line,
 * checked unless the prefilter is conclusive and its hit lies inside the tested line, then written
 * as the mode asks, until max_count lines have counted. LineCounter numbers lines lazily, counting
 * terminators only up to each printed line.
 */
#include "service/searcher/candidate_loop.h"

#include <algorithm>

#include "service/printers/accepted_matches.h"
#include "service/printers/line_prefix.h"
#include "service/printers/matched_line.h"
#include "service/searcher/line_matches.h"
#include "service/searcher/line_printer.h"
#include "service/searcher/line_ranges.h"

namespace sorvik {
namespace {

bool printsLines(OutputMode mode) {
  return mode == OutputMode::Lines || mode == OutputMode::PlainLines || mode == OutputMode::JsonLines;
}

// Line numbers by counting terminators, only ever forwards.
class LineCounter {
 public:
  LineCounter(std::span<const std::uint8_t> data, char terminator) : data_(data), terminator_(terminator) {}

  // Line starts must not decrease between calls: each stretch from counted_to_ is counted once and
  // never again.
  std::uint64_t numberAt(std::uint64_t line_start) {
    number_ += countByte(data_.subspan(counted_to_, line_start - counted_to_), static_cast<std::uint8_t>(terminator_));
    counted_to_ = line_start;
    return number_;
  }

 private:
  std::span<const std::uint8_t> data_;
  char terminator_;
  std::uint64_t counted_to_ = 0;
  std::uint64_t number_ = 1;
};

}  // namespace

bool candidateLoopApplies(const SearcherState& state) {
  const PrinterSettings& printer = state.printer;
  const OutputMode mode = printer.output_mode;
  const bool mode_fits = printsLines(mode) || mode == OutputMode::FilesWithMatches || mode == OutputMode::Count ||
                         mode == OutputMode::CountMatches;
  return mode_fits && !printer.invert && !printer.word && !printer.pass_through && !printer.per_match_lines &&
         !printer.statistics && !printer.no_skip && printer.before_context == 0 && printer.after_context == 0 &&
         !printer.replacement;
}

std::uint64_t runCandidateLoop(SearcherState& state, SearchScratch& scratch, std::string_view path,
                               LinePrefilter& prefilter) {
  const PrinterSettings& printer = state.printer;
  const OutputMode mode = printer.output_mode;
  const char terminator = printer.nul_data ? '\0' : '\n';
  const std::span<const std::uint8_t> data = byteSpan(state.data);
  LineCounter counter(data, terminator);
  std::uint64_t lines_counted = 0;  // lines that count toward the maximum
  std::uint64_t items = 0;          // matches in the count-matches and only-matching output
  std::uint64_t from = 0;
  // After an unterminated last line from reaches data.size() + 1 and the loop ends; from equal to
  // the size still lets a candidate at the very end be tried.
  while (from <= data.size()) {
    const MatchRange candidate = findLineCandidate(prefilter, data, from);
    if (!candidate.found) break;
    const std::uint64_t start = std::max(from, lineStartAt(data, candidate.start, terminator));
    // No line begins after a final terminator.
    if (start == data.size() && (start == 0 || data[start - 1] == static_cast<std::uint8_t>(terminator))) break;
    const std::uint64_t end = lineEndFrom(data, candidate.start, terminator);
    const std::string_view line = state.data.substr(start, end - start);
    const std::string_view tested = testedLine(printer, line);
    from = end + 1;

    // A conclusive prefilter's hit that ends within the tested line is taken without calling
    // lineIsSelected; one reaching into trailing carriage returns or past them is checked.
    const bool found_whole = prefilter.conclusive && candidate.end <= start + tested.size();
    if (!found_whole && !lineIsSelected(state, scratch, line)) continue;
    bool counts = true;
    if (mode == OutputMode::FilesWithMatches) {
      writeListedPath(state, path);
      return 1;
    } else if (mode == OutputMode::CountMatches) {
      const std::uint64_t found = lineMatches(*state.pattern, printer, scratch, state.line_probe, tested, 0);
      items += found;
      // A line counts toward the maximum only when it has at least one match.
      counts = found != 0;
    } else if (printsLines(mode)) {
      const std::uint64_t number = counter.numberAt(start);
      if (printer.only_matching) {
        const std::uint64_t printed = printOnlyMatching(state, scratch, path, number, line, true);
        items += printed;
        counts = printed != 0;
      } else {
        printWholeLine(state, scratch, path, number, line, true);
      }
    }
    if (counts) ++lines_counted;
    // For only-matching output a line counts only when it printed a match, so max_count limits
    // lines that showed output.
    if (printer.max_count != 0 && lines_counted == printer.max_count) break;
  }
  // Reached in files-with-matches mode only when no line was selected.
  if (mode == OutputMode::FilesWithMatches) return 0;
  if (mode == OutputMode::Count) return writeCountLine(state, path, lines_counted);
  if (mode == OutputMode::CountMatches) return writeCountLine(state, path, items);
  return printer.only_matching ? items : lines_counted;
}

}  // namespace sorvik
