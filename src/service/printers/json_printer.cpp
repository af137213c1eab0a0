#include "service/printers/json_printer.h"

#include <algorithm>
#include <deque>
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
#include "service/searcher/line_spans.h"
#include "service/searcher/literal_pretests.h"
#include "service/searcher/match_groups.h"
#include "service/searcher/match_spans.h"
#include "service/searcher/searcher_core.h"

namespace sorvik {
namespace {

using Bytes = std::span<const std::uint8_t>;

// A line of the searched range.
struct JsonLineEntry {
  std::uint64_t start = 0;  // its first byte in the searched range
  std::uint64_t number = 0;
  std::string_view line;  // what the pattern sees: no terminator, no CRs ending a CRLF line
  std::string_view text;  // the printed bytes, terminator included
  std::vector<MatchSpan> submatches;  // relative to `line`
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

void writeJsonBegin(std::string& out, std::string_view path_value) {
  writeJsonHead(out, "begin", path_value);
  out += "}}\n";
}

// A message of one whole line with no submatches.
void writeLineMessage(JsonSearch& search, std::string_view type, const LineSpan& line, std::uint64_t number) {
  writeJsonLines(search.out, type, search.path_value, search.data.substr(line.start, line.next - line.start), number,
                 line.start);
  search.out += "]}}\n";
}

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

// Which lines may hold a match, when something cheaper than the matcher
// can tell: those that hold the line prefilter's literal, or, without it
// and not inverted, a candidate of the pattern's own prefilter. Asked for
// the lines in order; one pass over the range, each search resuming at the
// start of the line after the last candidate.
class CandidateLines {
 public:
  CandidateLines(const SearchSettings& settings, const JsonSearch& search) : data_(byteSpan(search.data)) {
    const PrinterSettings& printer = search.printer;
    if (settings.line_prefilter.present) {
      probe_ = calibratedProbe(settings.line_prefilter, data_);
      kind_ = Kind::Probe;
    } else if (!printer.invert) {
      const std::optional<LiteralPlan> haystack_plan =
          planHaystack(printer.multi_line, printer.no_alternative_plan, search.pattern, data_);
      prefilter_ = chooseLinePrefilter(printer, search.pattern, LiteralProbe{}, haystack_plan);
      if (prefilter_.kind != LinePrefilterKind::None) kind_ = Kind::Prefilter;
    }
  }

  // Where the next line that may match begins, at or after `from` (a line
  // start): none when no line further on may. Only when a narrowing
  // applies, and never before `from`.
  std::optional<std::uint64_t> nextLineFrom(std::uint64_t from, char terminator) {
    if (!next_ || (next_->found && next_->start < from)) next_ = find(from);
    if (!next_->found || next_->start >= data_.size()) return std::nullopt;
    return std::max(from, lineStartAt(data_, next_->start, terminator));
  }

  bool narrows() const { return kind_ != Kind::Every; }

  bool mayMatch(const JsonLineEntry& entry) {
    if (kind_ == Kind::Every) return true;
    const std::uint64_t text_end = entry.start + entry.text.size();
    if (!next_ || (next_->found && next_->start < entry.start)) next_ = find(entry.start);
    if (!next_->found || next_->start >= text_end) return false;
    // A literal must lie inside the tested line; one found later in the
    // same line would end later still.
    return kind_ != Kind::Probe || next_->end <= entry.start + entry.line.size();
  }

 private:
  enum class Kind : std::uint8_t { Every, Probe, Prefilter };

  MatchRange find(std::uint64_t from) {
    if (kind_ == Kind::Prefilter) return findLineCandidate(prefilter_, data_, from);
    const std::optional<std::uint64_t> at = findProbeLiteral(probe_, data_, from);
    return at ? MatchRange{*at, *at + probe_.needle.size(), 1} : MatchRange{};
  }

  Bytes data_;
  Kind kind_ = Kind::Every;
  LiteralProbe probe_;
  LinePrefilter prefilter_;
  std::optional<MatchRange> next_;
};

// The line's accepted matches.
void collectSubmatches(const JsonSearch& search, JsonLineEntry& entry) {
  const PrinterSettings& printer = search.printer;
  MatchWalk walk(entry.line, printer.word, printer.unicode_word, search.may_match_empty);
  while (std::optional<MatchSpan> span = nextAcceptedMatch(walk, search.pattern, search.scratch, entry.line))
    entry.submatches.push_back(*span);
}

// Lines, hits, context and the maximum count, in one pass over the lines.
// A hit prints the lines kept for its before-context and owes the lines
// up to its after-context; once a hit reaches the maximum count, hits
// within its after-context still print as matches, and the search ends at
// the first line past it.
class LineSearch {
 public:
  LineSearch(const SearchSettings& settings, JsonSearch& search)
      : search_(search), printer_(search.printer), candidates_(settings, search) {}

  void run(JsonTotals& totals) {
    const std::string_view data = search_.data;
    const char terminator = printer_.nul_data ? '\0' : '\n';
    const std::uint64_t after = printer_.after_context;
    JsonLineEntry entry;
    bool stopped = false;
    const bool skips = candidates_.narrows() && !printer_.invert && printer_.before_context == 0;
    for (std::uint64_t start = 0, number = 1; start < data.size(); start += entry.text.size(), ++number) {
      if (reached_ && number - *reached_ > after) {
        stopped = true;
        break;
      }
      // Lines no candidate reaches are skipped, counted, when none of them
      // can be printed as context.
      if (skips && number > context_until_) {
        const std::optional<std::uint64_t> next = candidates_.nextLineFrom(start, terminator);
        if (!next) break;
        number += countByte(byteSpan(data.substr(start, *next - start)), static_cast<std::uint8_t>(terminator));
        start = *next;
      }
      const std::uint64_t end = lineEndFrom(byteSpan(data), start, terminator);
      entry.start = start;
      entry.number = number;
      entry.text = data.substr(start, std::min<std::uint64_t>(end + 1, data.size()) - start);
      entry.line = testedLine(printer_, data.substr(start, end - start));
      entry.submatches.clear();
      if (candidates_.mayMatch(entry)) collectSubmatches(search_, entry);
      visit(entry);
    }
    if (hits_ == 0) return;

    JsonFileSummary& summary = search_.summary;
    if (stopped) summary.bytes_searched = std::min(summary.bytes_searched, last_hit_end_);
    totals.searches_with_match += 1;
    totals.matches += summary.matches;
    totals.matched_lines += summary.matched_lines;
    if (!printer_.quiet) writeJsonEnd(search_.out, search_.path_value, totals, 0, summary);
  }

 private:
  void visit(JsonLineEntry& entry) {
    const bool hit = entry.submatches.empty() == printer_.invert;
    if (hit) {
      for (const JsonLineEntry& kept : before_) print("context", kept);
      before_.clear();
      print("match", entry);
      ++hits_;
      search_.summary.matched_lines += 1;
      search_.summary.matches += entry.submatches.size();
      last_hit_end_ = entry.start + entry.text.size();
      if (reached_) return;
      if (printer_.max_count != 0 && hits_ == printer_.max_count) reached_ = entry.number;
      context_until_ = std::max(context_until_, entry.number + std::min(printer_.after_context, kNoLine - entry.number));
    } else if (entry.number <= context_until_) {
      print("context", entry);
    } else if (printer_.before_context != 0) {
      if (before_.size() == printer_.before_context) before_.pop_front();
      before_.push_back(entry);
    }
  }

  void print(std::string_view type, const JsonLineEntry& entry) {
    if (printer_.quiet) return;
    std::string& out = search_.out;
    if (out.empty()) writeJsonBegin(out, search_.path_value);
    writeJsonLines(out, type, search_.path_value, entry.text, entry.number, entry.start);
    for (std::uint64_t k = 0; k < entry.submatches.size(); ++k)
      writeJsonSubmatch(out, entry.line, entry.submatches[k].start, entry.submatches[k].end, 0, k);
    out += "]}}\n";
  }

  static constexpr std::uint64_t kNoLine = ~std::uint64_t{0};

  JsonSearch& search_;
  const PrinterSettings& printer_;
  CandidateLines candidates_;
  std::deque<JsonLineEntry> before_;  // unprinted lines just before this one, at most the before-context
  std::uint64_t context_until_ = 0;   // the last line number owed as after-context
  std::uint64_t hits_ = 0;
  std::optional<std::uint64_t> reached_;  // the line number of the hit that reached the count
  std::uint64_t last_hit_end_ = 0;
};

// Inverted, every line no match touches is a hit, printed without context
// or submatches.
void searchInvertedWholeBuffer(JsonSearch& search, JsonTotals& totals, const std::vector<LineSpan>& lines,
                               const std::vector<MatchSpan>& spans) {
  std::vector<std::uint8_t> touched(lines.size(), 0);
  for (const MatchSpan& span : spans) {
    const std::size_t last = lastLineOf(lines, span);
    for (std::size_t j = lineIndexAt(lines, span.start); j <= last; ++j) touched[j] = 1;
  }
  JsonFileSummary& summary = search.summary;
  summary.matched_lines = static_cast<std::uint64_t>(std::count(touched.begin(), touched.end(), 0));
  if (summary.matched_lines == 0) return;
  totals.searches_with_match += 1;
  totals.matched_lines += summary.matched_lines;
  if (search.printer.quiet) return;
  writeJsonBegin(search.out, search.path_value);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (touched[i] == 0) writeLineMessage(search, "match", lines[i], i + 1);
  }
  writeJsonEnd(search.out, search.path_value, totals, 0, summary);
}

// The whole-buffer mode: one search over the buffer, matches on the same
// or adjacent lines printed together as one message.
void searchWholeBuffer(JsonSearch& search, JsonTotals& totals) {
  const PrinterSettings& printer = search.printer;
  const std::string_view data = search.data;
  const std::vector<LineSpan> lines = splitLineSpans(data, printer.nul_data ? '\0' : '\n');
  std::vector<MatchSpan> spans = collectMatchSpans(search.pattern, printer, data);
  std::erase_if(spans, [](const MatchSpan& span) { return span.start == span.end; });
  if (lines.empty()) return;
  JsonFileSummary& summary = search.summary;
  if (printer.invert) return searchInvertedWholeBuffer(search, totals, lines, spans);
  if (spans.empty()) return;

  const std::vector<MatchGroup> groups = matchOffsetsToLines(lines, spans, false);
  for (const MatchGroup& group : groups) summary.matched_lines += group.last_line - group.first_line + 1;
  summary.matches = spans.size();
  if (printer.max_count != 0 && summary.matched_lines >= printer.max_count)
    summary.bytes_searched = std::min(summary.bytes_searched, lines[groups.back().last_line].next);
  totals.searches_with_match += 1;
  totals.matches += summary.matches;
  totals.matched_lines += summary.matched_lines;
  if (printer.quiet) return;

  // Context: the lines around each group that no group holds.
  const std::size_t count = lines.size();
  enum Mark : std::uint8_t { kNone, kContext, kMatch };
  std::vector<Mark> marks(count, kNone);
  for (const MatchGroup& group : groups)
    std::fill(marks.begin() + group.first_line, marks.begin() + group.last_line + 1, kMatch);
  std::size_t context_end = 0;  // lines before it have had their context marks
  for (const MatchGroup& group : groups) {
    const std::size_t first = group.first_line;
    const std::size_t last = group.last_line;
    const std::size_t before = first - std::min<std::uint64_t>(printer.before_context, first);
    const std::size_t after_end = printer.after_context >= count - 1 - last ? count : last + 1 + printer.after_context;
    for (std::size_t j = std::max(before, context_end); j < after_end; ++j) {
      if (marks[j] == kNone) marks[j] = kContext;
      if (j == first) j = last;
    }
    context_end = std::max(context_end, after_end);
  }

  writeJsonBegin(search.out, search.path_value);
  std::size_t next_group = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (next_group < groups.size() && groups[next_group].first_line == i) {
      const MatchGroup& group = groups[next_group++];
      const std::uint64_t origin = lines[i].start;
      writeJsonLines(search.out, "match", search.path_value,
                     data.substr(origin, lines[group.last_line].next - origin), i + 1, origin);
      for (std::uint64_t k = group.first_match; k < group.end_match; ++k)
        writeJsonSubmatch(search.out, data, spans[k].start, spans[k].end, origin, k - group.first_match);
      search.out += "]}}\n";
      i = group.last_line;
    } else if (marks[i] == kContext) {
      writeLineMessage(search, "context", lines[i], i + 1);
    }
  }
  writeJsonEnd(search.out, search.path_value, totals, 0, summary);
}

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
    LineSearch(settings, search).run(totals);
  }
  totals.bytes_searched += search.summary.bytes_searched;
  if (!search.out.empty()) handOffFileOutput(worker, BlockKind::Undecorated, path, std::move(search.out), 0);
}

}  // namespace sorvik
