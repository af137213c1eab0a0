/*
 * Searches one file's buffer for a walk worker and hands the printed result to the worker's file
 * output. The literal pre-tests run first over the part not yet tested, and files that fail them
 * go to finishWithoutMatch. Otherwise buildState gathers the pattern, the printer settings, the
 * worker's scratch, a calibrated line probe and a haystack plan. searchBuffer then sends the file
 * to binary handling, the one-test path-only answer, or searchText. searchText picks the
 * whole-buffer printer, the class-run counter, the prefiltered candidate loop or the line printer.
 * Output builds up in state.out and leaves through handOver, which empties it and its decoration
 * count for the next block.
 */
#include "service/searcher/searcher_core.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "config/display_text.h"
#include "match/drivers/match_drivers.h"
#include "match/literals/plan_calibration.h"
#include "match/pcre/pcre2_drivers.h"
#include "output/hyperlinks.h"
#include "platform/number_text.h"
#include "service/printers/accepted_matches.h"
#include "service/printers/file_output.h"
#include "service/printers/line_prefix.h"
#include "service/searcher/binary_cut.h"
#include "service/searcher/candidate_loop.h"
#include "service/searcher/class_run_count.h"
#include "service/searcher/line_matches.h"
#include "service/searcher/line_prefilter.h"
#include "service/searcher/line_printer.h"
#include "service/searcher/line_ranges.h"
#include "service/searcher/literal_pretests.h"
#include "service/searcher/multiline_printer.h"
#include "service/searcher/statistics_pass.h"
#include "service/walk/walk_output.h"

namespace sorvik {
namespace {

using Bytes = std::span<const std::uint8_t>;

Bytes bytesOf(std::string_view text) { return byteSpan(text); }

char lineTerminatorByte(const PrinterSettings& printer) { return printer.nul_data ? '\0' : '\n'; }

// The pre-tests over the part of the data not tested yet: the literal
// every match holds, then the list of which every match holds one.
bool passesPretests(const SearchSettings& settings, Bytes data) {
  const LiteralProbe& probe = settings.file_pretest;
  if (probe.present) {
    std::optional<LiteralPlan> plan;
    const Literal needle = bytesOf(probe.needle);
    // A plan is calibrated on this data only for case-sensitive probes; an ASCII-caseless probe is
    // searched without a plan.
    if (!probe.ascii_caseless) {
      if (const std::optional<LiteralPlan> start = startingPlan(probe)) plan = calibratePlan(data, needle, *start);
    }
    // The single needle is passed as a one-element span so it runs through the same parallel
    // search as the literal list.
    if (!anyLiteralParallel(data, std::span(&needle, 1), probe.ascii_caseless, plan)) return false;
  }
  if (!settings.any_of_literals.empty()) {
    if (!anyLiteralParallel(data, literalsOf(settings.any_of_literals), false, std::nullopt)) return false;
  }
  return true;
}

// The path prefix follows the with-filename switch, except in the lines
// mode when the settings ask for no prefix (and not one line per match).
bool showPath(const SearchSettings& settings) {
  const PrinterSettings& printer = settings.printer;
  // One line per match always keeps the path prefix; only the plain lines mode honours the
  // no-prefix setting.
  if (printer.output_mode == OutputMode::Lines && !printer.per_match_lines && printer.no_path_prefix) return false;
  return settings.with_filename;
}

// The state of one call; its scratch is the worker's, made on first use
// and kept across files. When that cannot be made the line tests make one
// of their own when they need it.
SearcherState buildState(WalkWorkerState& worker, std::string_view data) {
  const SearchSettings& settings = *worker.settings;
  const CompiledPattern& pattern = *settings.pattern;
  SearcherState state;
  state.pattern = &pattern;
  state.printer = settings.printer;
  state.data = data;
  state.colour = settings.colour;
  state.show_path = showPath(settings);
  // This may be null when the worker's scratch cannot be made; later line tests then fetch one
  // through lineTestScratch.
  state.scratch = workerSearchScratch(worker);

  state.line_probe = settings.line_prefilter;
  LiteralProbe& probe = state.line_probe;
  // The probe is a copy of the settings' prefilter, so calibrating its plan against this data
  // leaves the shared settings untouched.
  if (probe.present && !probe.ascii_caseless) {
    if (const std::optional<LiteralPlan> start = startingPlan(probe))
      probe.plan = calibratePlan(bytesOf(data), bytesOf(probe.needle), *start);
  }
  const PrinterSettings& printer = settings.printer;
  state.haystack_plan = planHaystack(printer.multi_line, printer.no_alternative_plan, pattern, bytesOf(data));
  return state;
}

// The pattern itself asks for whole-buffer printing (its line anchors
// hold inside a buffer).
bool patternWantsWholeBuffer(const CompiledPattern& pattern) {
  // A pure literal pattern (no regex, not PCRE2) never asks for whole-buffer printing.
  if (pattern.is_pcre2) return pattern.multi_line != 0;
  return pattern.regex != nullptr && pattern.regex->multi_line != 0;
}

void addStatistics(WalkWorkerState& worker, const BufferStatistics& measured) {
  SearchStatistics& statistics = worker.statistics;
  statistics.matches += measured.matches;
  statistics.matched_lines += measured.matched_lines;
  statistics.bytes_searched += measured.bytes_searched;
  statistics.files_searched += 1;
}

void countBinaryFile(WalkWorkerState& worker) {
  // Without a walk output the binary file is not counted at all.
  if (WalkOutput* output = worker.settings->output) countSearchedFile(*output);
}

void printPathLine(WalkWorkerState& worker, std::string_view path) {
  emitPathLine(worker, path, pathLineTerminator(worker.settings->printer));
}

void handOver(WalkWorkerState& worker, SearcherState& state, BlockKind kind, std::string_view path) {
  // The moved-from string is left valid but unspecified, so it is cleared before the state writes
  // the next block.
  handOffFileOutput(worker, kind, path, std::move(state.out), state.decoration);
  state.out.clear();
  state.decoration = 0;
}

// "path: WARNING: ..." after the lines printed from a binary file. The
// path is shown (and linked) as a diagnostic names a file.
void writeBinaryWarning(const SearchSettings& settings, SearcherState& state, std::string_view path,
                        std::uint64_t nul) {
  std::string& out = state.out;
  if (settings.with_filename) {
    const std::string shown = unitLabelLinkTarget(path);
    // With hyperlinks on, decoration gains the bytes the link markup adds beyond the displayed
    // path. For example, a 40-byte linked label over a 12-byte display adds 28; a label no longer
    // than the display adds 0.
    if (hyperlinkPosture().enabled) state.decoration += shown.size() - std::min(shown.size(), displayText(path).size());
    out += shown;
    out += ": ";
  }
  out += "WARNING: stopped searching binary file after match (found \"\\0\" byte around offset ";
  appendUnsignedDecimal(out, nul);
  out += ')';
  out += lineTerminatorByte(settings.printer);
}

// A binary file: searched up to where a streaming reader would have
// stopped, and when something matched there, closed by the warning.
void searchBinary(WalkWorkerState& worker, SearcherState& state, std::string_view path, std::uint64_t nul,
                  bool whole_buffer) {
  const SearchSettings& settings = *worker.settings;
  const PrinterSettings& printer = settings.printer;
  const CompiledPattern& pattern = *state.pattern;
  const std::string_view data = state.data;
  // Only the bytes before the cut are measured and printed, as a streaming reader would stop
  // there.
  const std::uint64_t cut = streamingCut(data, nul);
  std::vector<std::string_view> lines;
  if (printer.statistics) {
    splitLineRanges(data.substr(0, cut), lineTerminatorByte(printer), lines);
    addStatistics(worker, statisticsPass(pattern, printer, data.substr(0, cut), lines, state.line_probe));
  }
  const OutputMode mode = printer.output_mode;
  // In files-without-match mode a binary file's path is never printed; the file is only counted.
  if (mode == OutputMode::FilesWithoutMatch) return countBinaryFile(worker);
  // Whole-buffer and count modes print nothing from a binary file; any output already gathered
  // still goes out as plain text.
  if (whole_buffer || mode == OutputMode::Count || mode == OutputMode::CountMatches) {
    if (!state.out.empty()) handOver(worker, state, BlockKind::PlainText, path);
    return;
  }

  // Narrowing state.data keeps the printers' lines and offsets inside the cut.
  state.data = data.substr(0, cut);
  std::uint64_t found = 0;
  if (patternWantsWholeBuffer(pattern)) {
    found = printMultiline(state, path, state.data);
  } else {
    // Lines split for the statistics pass cover the same range and are reused.
    if (lines.empty()) splitLineRanges(state.data, lineTerminatorByte(printer), lines);
    found = printLines(state, path, lines);
  }
  // FilesWithMatches prints only the path, so no warning follows it.
  if (found != 0 && mode != OutputMode::FilesWithMatches) writeBinaryWarning(settings, state, path, nul);
  if (found != 0) return handOver(worker, state, BlockKind::Counted, path);
  if (!state.out.empty()) handOver(worker, state, BlockKind::PlainText, path);
}

// The files-with-matches and files-without-match modes by one test: a
// pre-test hit when it is conclusive, else the pattern over the buffer.
void answerPathOnly(WalkWorkerState& worker, SearcherState& state, std::string_view path) {
  const SearchSettings& settings = *worker.settings;
  const bool without = settings.printer.output_mode == OutputMode::FilesWithoutMatch;
  bool print = !without;
  // A conclusive pre-test means passing the pre-tests already proves a match, so no pattern test
  // runs.
  if (!settings.conclusive_pretest) {
    const CompiledPattern& pattern = *state.pattern;
    const Bytes data = bytesOf(state.data);
    SearchScratch* scratch = lineTestScratch(state);
    if (scratch == nullptr) {
      // Without scratch the file is treated as matching nothing, so only the without-match mode
      // prints it.
      print = without;
    } else {
      bool matched = false;
      // Multi-line settings test the whole buffer at once; a caseless literal probe takes its own
      // line test; otherwise the pattern is tested line by line.
      if (settings.printer.multi_line) {
        matched = bufferHasMatch(pattern, *scratch, data);
      } else if (settings.file_pretest.present && settings.file_pretest.ascii_caseless) {
        matched = literalLinesMatch(pattern, *scratch, settings.file_pretest, data);
      } else {
        matched = testPatternLines(pattern, *scratch, data);
      }
      // The path prints when exactly one of without and matched holds: without-match mode with no
      // match prints, with a match does not.
      print = without != matched;
    }
  }
  if (print) printPathLine(worker, path);
}

// The lines of a text file, printed by the printer its switches call for.
void searchText(WalkWorkerState& worker, SearcherState& state, std::string_view path, bool whole_buffer) {
  const SearchSettings& settings = *worker.settings;
  const PrinterSettings& printer = settings.printer;
  const CompiledPattern& pattern = *state.pattern;
  // The heading goes into state.out ahead of the lines; when nothing is found it is dropped below.
  if (settings.heading && settings.with_filename) writeListedPath(state, path);

  std::vector<std::string_view> lines;
  if (printer.statistics) {
    // The whole-buffer pass gets an empty line list, since no line split is needed there.
    if (!whole_buffer) splitLineRanges(state.data, lineTerminatorByte(printer), lines);
    addStatistics(worker, statisticsPass(pattern, printer, state.data, lines, state.line_probe));
  }
  std::uint64_t found = 0;
  if (whole_buffer) {
    found = printMultiline(state, path, state.data);
  } else if (classRunCountFits(state)) {
    found = countClassRunLines(state, path);
  } else {
    LinePrefilter prefilter;
    SearchScratch* scratch = nullptr;
    if (candidateLoopApplies(state)) {
      prefilter = chooseLinePrefilter(printer, pattern, state.line_probe, state.haystack_plan);
      // Scratch is fetched only when a prefilter was chosen; otherwise the line printer runs over
      // split lines.
      if (prefilter.kind != LinePrefilterKind::None) scratch = lineTestScratch(state);
    }
    if (scratch != nullptr) {
      found = runCandidateLoop(state, *scratch, path, prefilter);
    } else {
      // Reuses the statistics pass's lines when it already split them.
      if (lines.empty()) splitLineRanges(state.data, lineTerminatorByte(printer), lines);
      found = printLines(state, path, lines);
    }
  }

  // The files-without-match mode without its one-test road: the lines
  // only tell whether the file matched.
  if (printer.output_mode == OutputMode::FilesWithoutMatch) {
    if (found == 0) printPathLine(worker, path);
    return;
  }
  if (found != 0) return handOver(worker, state, BlockKind::FileResult, path);
  // With a heading on, output from a file with no match holds only the heading and is discarded;
  // without one, any output goes out as plain text.
  if (!settings.heading && !state.out.empty()) handOver(worker, state, BlockKind::PlainText, path);
}

}  // namespace

SearchScratch* workerSearchScratch(WalkWorkerState& worker) {
  // The scratch is made once per worker and kept across files; when making it fails, null is
  // returned and the next call tries again.
  if (!worker.search_scratch) {
    Result<SearchScratch> made = makeSearchScratch(*worker.settings->pattern);
    if (!made) return nullptr;
    worker.search_scratch = std::move(*made);
  }
  return &*worker.search_scratch;
}

bool bufferHasMatch(const CompiledPattern& pattern, SearchScratch& scratch, Bytes data) {
  // An empty buffer is never a match here, even for a pattern that could match the empty string.
  if (data.empty()) return false;
  if (pattern.is_pcre2) return pcre2IsMatch(pattern, *scratch.pcre2, data);
  if (pattern.regex != nullptr) return matchWindow(*pattern.regex, *scratch.engine, data);
  return isMatch(pattern, scratch, data);
}

bool patternMayMatchLineFeed(const CompiledPattern& pattern) {
  // PCRE2 patterns are always assumed able to reach a line feed; a literal can only when it
  // contains one.
  if (pattern.is_pcre2) return true;
  if (pattern.regex == nullptr) return pattern.literal.find('\n') != std::string_view::npos;
  for (const NfaInstruction& instruction : pattern.regex->program.instructions) {
    switch (instruction.kind()) {
      case InstructionKind::ByteSet:
        // A byte set holding the line feed, or any line or buffer anchor, is enough to need the
        // whole-buffer printer.
        if (hasByte(instruction.set, '\n')) return true;
        break;
      case InstructionKind::LineStart:
      case InstructionKind::LineEnd:
      case InstructionKind::BufferStart:
      case InstructionKind::BufferEnd:
        return true;
      default:
        break;
    }
  }
  return false;
}

bool wholeBufferMode(const PrinterSettings& printer, const CompiledPattern& pattern) {
  return printer.multi_line && patternMayMatchLineFeed(pattern);
}

void searchBuffer(WalkWorkerState& worker, std::string_view path, std::string_view data,
                  std::uint64_t nul_scan_from, std::uint64_t pretest_from) {
  const SearchSettings& settings = *worker.settings;
  if (settings.pattern == nullptr) return;
  // pretest_from is clamped, so an offset past the end tests an empty remainder.
  const std::string_view untested = data.substr(std::min<std::uint64_t>(pretest_from, data.size()));
  if (!passesPretests(settings, bytesOf(untested))) return finishWithoutMatch(worker, path, data, nul_scan_from);

  SearcherState state = buildState(worker, data);
  const bool whole_buffer = wholeBufferMode(settings.printer, *settings.pattern);
  // Only binary detection setting 1 searches a binary file up to its cut; other settings search it
  // as text.
  if (settings.binary_detection == 1) {
    if (const std::optional<std::uint64_t> nul = binaryNulOffset(data, nul_scan_from, whole_buffer))
      return searchBinary(worker, state, path, *nul, whole_buffer);
  }
  if (settings.path_only) return answerPathOnly(worker, state, path);
  searchText(worker, state, path, whole_buffer);
}

void finishWithoutMatch(WalkWorkerState& worker, std::string_view path, std::string_view data,
                        std::uint64_t nul_scan_from) {
  const SearchSettings& settings = *worker.settings;
  const PrinterSettings& printer = settings.printer;
  if (printer.output_mode != OutputMode::FilesWithoutMatch) {
    if (!printer.statistics) return;
    std::uint64_t bytes = data.size();
    // Statistics for a file that failed the pre-tests count bytes only up to the streaming cut
    // when a NUL is found.
    if (settings.binary_detection != 0) {
      if (const std::optional<std::uint64_t> nul = binaryNulOffset(data, nul_scan_from, false))
        bytes = streamingCut(data, *nul);
    }
    worker.statistics.files_searched += 1;
    worker.statistics.bytes_searched += bytes;
    return;
  }
  const bool whole_buffer = settings.pattern != nullptr && wholeBufferMode(printer, *settings.pattern);
  // Binary files are counted, not listed, in files-without-match mode, as in searchBinary.
  if (settings.binary_detection == 1 && binaryNulOffset(data, nul_scan_from, whole_buffer)) return countBinaryFile(worker);
  printPathLine(worker, path);
}

}  // namespace sorvik
