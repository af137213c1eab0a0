/*
 * Counts one buffer's matches, matching lines and bytes read, printing nothing. A buffer whose
 * probe literal is absent yields zero counts, and a pattern that needs the whole buffer goes to
 * measureWholeBuffer. Otherwise each given line is tested with a scratch of its own. The scan
 * stops once the line of the maximum count's hit and its after-context lines are passed, and bytes
 * searched then shrink to the end of the last hit.
 */
#include "service/searcher/statistics_pass.h"

#include <algorithm>
#include <optional>

#include "service/printers/accepted_matches.h"
#include "service/searcher/line_matches.h"
#include "service/searcher/line_spans.h"
#include "service/searcher/literal_pretests.h"
#include "service/searcher/match_groups.h"
#include "service/searcher/match_spans.h"
#include "service/searcher/searcher_core.h"

namespace sorvik {
namespace {

// Matches added for each line that does not match, under invert, by
// output mode.
constexpr std::uint64_t kInvertedLineMatches[8] = {0, 1, 1, 1, 1, 0, 1, 0};

// The whole buffer's matches, empty ones left out, and the lines they
// cover, each line once.
BufferStatistics measureWholeBuffer(const CompiledPattern& pattern, const PrinterSettings& printer,
                                    std::string_view data) {
  BufferStatistics statistics;
  statistics.bytes_searched = data.size();
  // When the split gives no lines, the counts stay zero while bytes searched keep the full size.
  const std::vector<LineSpan> lines = splitLineSpans(data, printer.nul_data ? '\0' : '\n');
  if (lines.empty()) return statistics;
  std::optional<std::size_t> counted;  // the last line counted
  for (const MatchSpan& span : collectMatchSpans(pattern, printer, data)) {
    // Empty matches are skipped, so they neither count as matches nor mark lines.
    if (span.end == span.start) continue;
    ++statistics.matches;
    const std::size_t first = lineIndexAt(lines, span.start);
    const std::size_t last = lastLineOf(lines, span);
    const std::size_t from = counted ? std::max(first, *counted + 1) : first;
    if (last >= from) statistics.matched_lines += last - from + 1;
    counted = std::max(counted.value_or(0), last);
  }
  return statistics;
}

}  // namespace

BufferStatistics statisticsPass(const CompiledPattern& pattern, const PrinterSettings& printer,
                                std::string_view data, std::span<const std::string_view> lines,
                                const LiteralProbe& probe) {
  BufferStatistics statistics;
  statistics.bytes_searched = data.size();
  // Without invert, a probe literal missing from the whole buffer proves that no line matches;
  // under invert, lines that lack a match count, so this early exit would be wrong.
  if (!printer.invert && probe.present && !findProbeLiteral(probe, byteSpan(data), 0)) return statistics;
  if (wholeBufferMode(printer, pattern)) return measureWholeBuffer(pattern, printer, data);

  Result<SearchScratch> scratch = makeSearchScratch(pattern);
  // A scratch that cannot be made leaves the counts at zero, with every byte searched.
  if (!scratch) return statistics;
  // The output mode is masked to three bits so that it always indexes one of the eight entries.
  const std::uint64_t inverted_matches = kInvertedLineMatches[static_cast<std::size_t>(printer.output_mode) & 7];
  const char* const data_end = data.data() + data.size();
  std::uint64_t last_hit_end = 0;
  std::optional<std::size_t> stop_after;  // the last line of the window after the M-th hit
  bool cut_short = false;
  for (std::size_t j = 0; j < lines.size(); ++j) {
    if (stop_after && j > *stop_after) {
      cut_short = true;
      break;
    }
    const std::string_view line = lines[j];
    const bool not_last = line.data() + line.size() < data_end;
    const std::string_view tested = testedLine(printer, line);
    std::uint64_t added = 0;
    if (!printer.invert) {
      added = lineMatches(pattern, printer, *scratch, probe, tested, 0);
      if (added == 0) continue;
    } else {
      // Only whether the line matches matters here; a matching line adds nothing under invert.
      if (lineMatches(pattern, printer, *scratch, probe, tested, 1) != 0) continue;
      added = inverted_matches;
    }
    statistics.matches += added;
    ++statistics.matched_lines;
    // The hit line's end, plus its terminator when one follows: in "ab\ncd", a hit on "ab" gives
    // 3.
    last_hit_end = static_cast<std::uint64_t>(line.data() + line.size() - data.data()) + (not_last ? 1 : 0);
    if (printer.max_count != 0 && !stop_after && statistics.matched_lines == printer.max_count) {
      if (printer.after_context == 0) {
        cut_short = true;
        break;
      }
      stop_after = j + std::min<std::uint64_t>(printer.after_context, lines.size());
    }
  }
  if (cut_short) statistics.bytes_searched = last_hit_end;
  return statistics;
}

}  // namespace sorvik
