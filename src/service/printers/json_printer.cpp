#include "service/printers/json_printer.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "match/drivers/search_scratch.h"
#include "match/literals/plan_calibration.h"
#include "service/printers/accepted_matches.h"
#include "service/printers/file_output.h"
#include "service/printers/json_messages.h"
#include "service/searcher/binary_cut.h"
#include "service/searcher/line_prefilter.h"
#include "service/searcher/line_ranges.h"
#include "service/searcher/literal_pretests.h"
#include "service/searcher/searcher_core.h"

namespace sorvik {
namespace {

using Bytes = std::span<const std::uint8_t>;

enum class Mark : std::uint8_t { None = 0, Context = 1, Match = 2 };

// One line of the searched range.
struct JsonLineEntry {
  std::uint64_t start = 0;        // its first byte in the searched range
  std::uint64_t line_length = 0;  // what the pattern sees: no terminator, no CRs ending a CRLF line
  std::uint64_t text_length = 0;  // the printed bytes, terminator included
  // Its accepted matches, a run of the file's submatch list.
  std::uint64_t first_submatch = 0;
  std::uint64_t submatch_count = 0;
  Mark mark = Mark::None;
};

// One file's search: what it reads and what it builds.
struct JsonSearch {
  const PrinterSettings& printer;
  const CompiledPattern& pattern;
  SearchScratch& scratch;
  bool may_match_empty;
  std::string_view data;    // the searched range
  std::string path_value = {};   // the path's data value
  std::string out = {};          // the file's messages
  JsonFileSummary summary = {};  // bytes_searched starts as the searched length
};

// The probe with its plan recalibrated for the data, as the searcher
// prepares its literals: an ASCII-caseless probe goes without one.
LiteralProbe calibratedProbe(const LiteralProbe& probe, Bytes data) {
  LiteralProbe prepared = probe;
  if (!probe.ascii_caseless) {
    if (const std::optional<LiteralPlan> start = startingPlan(probe))
      prepared.plan = calibratePlan(data, byteSpan(probe.needle), *start);
  }
  return prepared;
}

bool passesFilePretest(const LiteralProbe& pretest, Bytes data) {
  if (!pretest.present) return true;
  const LiteralProbe probe = calibratedProbe(pretest, data);
  const Literal needle = byteSpan(probe.needle);
  std::optional<LiteralPlan> plan;
  if (!probe.ascii_caseless) plan = probe.plan;
  return anyLiteralParallel(data, std::span(&needle, 1), probe.ascii_caseless, plan);
}

std::vector<JsonLineEntry> splitEntries(const PrinterSettings& printer, std::string_view data) {
  const char terminator = printer.nul_data ? '\0' : '\n';
  std::vector<JsonLineEntry> entries;
  entries.reserve(countByte(byteSpan(data), static_cast<std::uint8_t>(terminator)) + 1);
  std::uint64_t start = 0;
  while (start < data.size()) {
    const std::uint64_t end = lineEndFrom(byteSpan(data), start, terminator);
    JsonLineEntry entry;
    entry.start = start;
    entry.line_length = testedLine(printer, data.substr(start, end - start)).size();
    entry.text_length = std::min<std::uint64_t>(end + 1, data.size()) - start;
    entries.push_back(entry);
    start += entry.text_length;
  }
  return entries;
}

// Which lines may hold a match, when something cheaper than the matcher
// can tell: the line prefilter's literal per line, or one pass of the
// pattern's own prefilter over the range. Empty when every line may.
std::vector<std::uint8_t> candidateLines(const SearchSettings& settings, const JsonSearch& search,
                                         const std::vector<JsonLineEntry>& entries) {
  std::vector<std::uint8_t> candidates;
  const Bytes data = byteSpan(search.data);
  const PrinterSettings& printer = search.printer;
  if (settings.line_prefilter.present) {
    const LiteralProbe probe = calibratedProbe(settings.line_prefilter, data);
    candidates.resize(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Bytes line = data.subspan(entries[i].start, entries[i].line_length);
      candidates[i] = findProbeLiteral(probe, line, 0).has_value();
    }
    return candidates;
  }
  if (printer.invert) return candidates;
  const std::optional<LiteralPlan> haystack_plan =
      planHaystack(printer.multi_line, printer.no_alternative_plan, search.pattern, data);
  LinePrefilter prefilter = chooseLinePrefilter(printer, search.pattern, LiteralProbe{}, haystack_plan);
  if (prefilter.kind == LinePrefilterKind::None) return candidates;
  candidates.resize(entries.size());
  std::size_t line = 0;
  std::uint64_t from = 0;
  while (from < data.size()) {
    const MatchRange candidate = findLineCandidate(prefilter, data, from);
    if (!candidate.found || candidate.start >= data.size()) break;
    while (entries[line].start + entries[line].text_length <= candidate.start) ++line;
    candidates[line] = 1;
    from = entries[line].start + entries[line].text_length;
  }
  return candidates;
}

// Fills the line's accepted matches into the submatch list.
void collectSubmatches(JsonSearch& search, JsonLineEntry& entry, std::vector<MatchSpan>& submatches) {
  const PrinterSettings& printer = search.printer;
  const std::string_view tested = search.data.substr(entry.start, entry.line_length);
  const char terminator = printer.nul_data ? '\0' : '\n';
  const bool terminated = search.data[entry.start + entry.text_length - 1] == terminator;
  MatchWalk walk(tested, printer.word, printer.unicode_word, search.may_match_empty, terminated);
  entry.first_submatch = submatches.size();
  while (std::optional<MatchSpan> span = nextAcceptedMatch(walk, search.pattern, search.scratch, tested))
    submatches.push_back(*span);
  entry.submatch_count = submatches.size() - entry.first_submatch;
}

void writeEntry(JsonSearch& search, const JsonLineEntry& entry, std::uint64_t line_number,
                const std::vector<MatchSpan>& submatches) {
  const std::string_view type = entry.mark == Mark::Match ? "match" : "context";
  writeJsonLines(search.out, type, search.path_value, search.data.substr(entry.start, entry.text_length),
                 line_number, entry.start);
  const std::string_view line = search.data.substr(entry.start, entry.line_length);
  for (std::uint64_t k = 0; k < entry.submatch_count; ++k) {
    const MatchSpan& span = submatches[entry.first_submatch + k];
    writeJsonSubmatch(search.out, line, span.start, span.end, 0, k);
  }
  search.out += "]}}\n";
}

// Lines, hits, context and the maximum count, line by line.
void searchLines(const SearchSettings& settings, JsonSearch& search, JsonTotals& totals) {
  const PrinterSettings& printer = search.printer;
  std::vector<JsonLineEntry> entries = splitEntries(printer, search.data);
  const std::vector<std::uint8_t> candidates = candidateLines(settings, search, entries);
  std::vector<MatchSpan> submatches;
  const std::size_t count = entries.size();
  const std::uint64_t max_count = printer.max_count;
  const std::uint64_t before = printer.before_context;
  const std::uint64_t after = printer.after_context;

  std::uint64_t hits = 0;
  std::optional<std::size_t> reached;  // the hit that reached the maximum count
  std::size_t last_hit = 0;
  std::size_t context_end = 0;  // no line from here on has a mark yet
  for (std::size_t i = 0; i < count; ++i) {
    // Past the after-context of the hit that reached the count, the next
    // hit would end the search and other lines change nothing.
    if (reached && i - *reached > after) break;
    JsonLineEntry& entry = entries[i];
    if (candidates.empty() || candidates[i] != 0) collectSubmatches(search, entry, submatches);
    if ((entry.submatch_count != 0) == printer.invert) continue;
    entry.mark = Mark::Match;
    ++hits;
    last_hit = i;
    if (!reached) {
      if (max_count != 0 && hits == max_count) reached = i;
      // Lines from context_end on are unmarked; those before it keep theirs.
      for (std::size_t j = std::max<std::size_t>(i - std::min<std::uint64_t>(before, i), context_end); j < i; ++j)
        entries[j].mark = Mark::Context;
      const std::size_t after_end = after >= count - i ? count : i + 1 + after;
      for (std::size_t j = std::max(context_end, i + 1); j < after_end; ++j) entries[j].mark = Mark::Context;
      context_end = std::max(context_end, after_end);
    }
    context_end = std::max(context_end, i + 1);
  }
  if (hits == 0) return;

  JsonFileSummary& summary = search.summary;
  if (reached && !(after > 0 && after >= count - 1 - *reached)) {
    const JsonLineEntry& last = entries[last_hit];
    summary.bytes_searched = std::min(summary.bytes_searched, last.start + last.text_length);
  }
  for (const JsonLineEntry& entry : entries) {
    if (entry.mark != Mark::Match) continue;
    summary.matched_lines += 1;
    summary.matches += entry.submatch_count;
  }
  totals.searches_with_match += 1;
  totals.matches += summary.matches;
  totals.matched_lines += summary.matched_lines;
  if (printer.quiet) return;

  writeJsonHead(search.out, "begin", search.path_value);
  search.out += "}}\n";
  for (std::size_t i = 0; i < count; ++i) {
    if (entries[i].mark != Mark::None) writeEntry(search, entries[i], i + 1, submatches);
  }
  writeJsonEnd(search.out, search.path_value, totals, 0, summary);
}

// The whole-buffer mode: one search over the range, matches grouped by
// the lines they touch. Not built yet: until then such a file reports no
// match.
void searchWholeBuffer(JsonSearch&, JsonTotals&) {}

}  // namespace

void printJson(WalkWorkerState& worker, std::string_view path, std::string_view data) {
  const SearchSettings& settings = *worker.settings;
  if (settings.pattern == nullptr) return;
  const CompiledPattern& pattern = *settings.pattern;
  const PrinterSettings& printer = settings.printer;

  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (printer.encoding_id != 1 && data.starts_with(kByteOrderMark)) data.remove_prefix(kByteOrderMark.size());
  if (!passesFilePretest(settings.file_pretest, byteSpan(data))) return;
  if (!worker.json_scratch) {
    Result<SearchScratch> made = makeSearchScratch(pattern);
    if (!made) return;
    worker.json_scratch = std::move(*made);
  }
  JsonTotals& totals = worker.json_totals;
  totals.searches += 1;
  if (data.empty()) return;

  const bool whole_buffer = wholeBufferMode(printer, pattern);
  std::optional<std::uint64_t> binary_offset;
  std::uint64_t searched = data.size();
  if (!printer.no_binary_detection) {
    // In the whole-buffer mode only a NUL early in the buffer counts, and
    // it ends the search; in the line mode the search stops where a
    // streaming reader would have.
    if (const std::optional<std::uint64_t> nul = binaryNulOffset(data, 0, whole_buffer)) {
      if (whole_buffer) return;
      searched = streamingCut(data, *nul);
      if (searched == 0) return;
      binary_offset = nul;
    }
  }

  JsonSearch search{.printer = printer,
                    .pattern = pattern,
                    .scratch = *worker.json_scratch,
                    .may_match_empty = patternMayMatchEmpty(pattern),
                    .data = data.substr(0, searched)};
  search.summary.bytes_searched = searched;
  search.summary.binary_offset = binary_offset;
  writeJsonData(search.path_value, path);
  if (whole_buffer) {
    searchWholeBuffer(search, totals);
  } else {
    searchLines(settings, search, totals);
  }
  totals.bytes_searched += search.summary.bytes_searched;
  if (!search.out.empty()) handOffFileOutput(worker, BlockKind::Undecorated, path, std::move(search.out), 0);
}

}  // namespace sorvik
